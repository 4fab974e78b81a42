function pool_cluster()
%POOL_CLUSTER  Frames per second of fillVoids and greyDilate on 512 frames of
%   480 x 640 (depth-like: whole millimetres, 10 % voids) in a raw file,
%   with the work moved (matxfilt_frames) over a cluster of the parallel
%   package, two servers of 4 processes each, against one pool of 8
%   processes on this machine and one call on the whole stack in memory.
%   Run as the client of tests/octave/loopback_cluster.sh (`make bench`
%   does this), which starts the servers on this machine, each in
%   namespaces of its own, so that the cluster's cost is its own
%   (connections, serialisation, each server's processes), not a network's.
%
%   Each time is the best of a few runs (tic/toc) of the whole stack, the
%   output file written over in place.
pkg('load', 'parallel');
addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'pool'));
hosts = strsplit(getenv('MATX_CLUSTER_HOSTS'), ' ');
work = getenv('MATX_CLUSTER_WORK');
conns = pconnect(hosts, struct('use_tls', false));
closing = onCleanup(@() sclose(conns));
network_set(conns, 'nlocaljobs', 4);
reval(sprintf('addpath(''%s''); addpath(''%s'');', fileparts(which('fillVoids')), ...
              fileparts(which('matxfilt_part'))), conns);

rand('state', 11);
S = round(500 + 4500 * rand(480, 640, 512));
S(rand(size(S)) < 0.1) = 0;
in = fullfile(work, 'in.raw');
out = fullfile(work, 'out.raw');
fid = fopen(in, 'w', 'ieee-le');
fwrite(fid, S, 'double');
fclose(fid);
removing = onCleanup(@() delete(in));
count = size(S, 3);

fprintf('%d frames of 480 x 640 in a raw file; %d processors online; servers %s.\n', ...
        count, nproc(), strjoin(hosts, ', '));
fprintf('Frames per second (in brackets: over those of one call on the stack).\n\n');
fprintf('| call | one call on the stack | one pool of 8 | %d servers x 4 | cluster / pool |\n', ...
        numel(hosts));
fprintf('|---|---:|---:|---:|---:|\n');
rows = {'fillVoids(F, 5)', @() fillVoids(S, 5), 'fillVoids', 5
        'greyDilate(F, 9)', @() greyDilate(S, 9), 'greyDilate', 9};
for r = 1:size(rows, 1)
    [name, call, cmd, sz] = rows{r, :};
    whole = count / best_time(call);
    local = count / best_time(@() frames_done(cmd, in, out, size(S), sz, 8));
    cluster = count / best_time(@() frames_done(cmd, in, out, size(S), sz, conns));
    fid = fopen(out, 'r', 'ieee-le');
    same = isequal(fread(fid, Inf, '*double'), reshape(call(), [], 1));
    fclose(fid);
    if ~same
        error('pool_cluster:bits', '%s over the cluster differs from one call', name);
    end
    fprintf('| %s | %.0f | %.0f (%.2f) | %.0f (%.2f) | %.2f |\n', name, whole, local, ...
            local / whole, cluster, cluster / whole, cluster / local);
end
delete(out);
end
