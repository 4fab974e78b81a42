function run_jobs(caller, cmd, infile, outfile, dims, sz, tile, workers, jobs, overlap)
%RUN_JOBS  What matxfilt_frames and matxfilt_tiles share: the checks, the
%   output file made at its full length, the blocks of TILE rows and columns
%   (whole pages for frames) cut into JOBS jobs of neighbouring blocks, and
%   the jobs run in this process, over WORKERS local processes (parcellfun)
%   or over the servers of a cluster (netcellfun), each worker reading and
%   writing its own blocks.  Errors carry CALLER's name.
if ~ischar(cmd) || ~any(strcmp(cmd, {'fillVoids', 'greyDilate'}))
    error([caller ':command'], '%s: the command must be ''fillVoids'' or ''greyDilate''', caller);
end
if ~(isnumeric(dims) && isreal(dims) && isvector(dims) && numel(dims) >= 2 ...
     && all(dims >= 0) && all(dims == fix(dims)))
    error([caller ':dims'], '%s: dims must be a vector of at least two whole numbers', caller);
end
if ~(isnumeric(sz) || islogical(sz)) || ~isscalar(sz) || ~isreal(sz) || issparse(sz)
    error([caller ':size'], '%s: size must be a real numeric scalar', caller);
end
[local, count] = worker_count(caller, workers);
if ~isempty(jobs) && ~(isscalar(jobs) && jobs >= 1 && jobs == fix(jobs))
    error([caller ':jobs'], '%s: the number of jobs must be a whole number of at least 1', caller);
end
for f = {infile, outfile}
    if ~ischar(f{1}) || isempty(f{1})
        error([caller ':file'], '%s: the files must be given by name', caller);
    end
end
infile = make_absolute_filename(infile);
outfile = make_absolute_filename(outfile);
if strcmp(infile, outfile)
    error([caller ':file'], '%s: the output file must not be the input file', caller);
end
dims = double(dims(:)');
m = dims(1);
n = dims(2);
p = prod(dims(3:end));
total = m * n * p;
info = dir(infile);
if numel(info) ~= 1 || info.isdir || info.bytes ~= 8 * total
    error([caller ':file'], '%s: %s must hold %d doubles (%s)', caller, infile, total, ...
          mat2str(dims));
end

make_output(caller, outfile, 8 * total);
if total == 0
    return;
end

% Jobs by default: one in this process, one per process of a pool or of a
% cluster: every job has a fixed cost (its dispatch, its files opened, its
% first pages touched), and every round of jobs a cluster's server is sent
% costs a round trip and a pool call there.
if isempty(jobs)
    jobs = max(1, count);
end
if isempty(tile)
    % Frames: runs of whole pages.
    edges = round(linspace(0, p, min(jobs, p) + 1));
    parts = num2cell([ones(numel(edges) - 1, 1) * [1 m 1 n], edges(1:end - 1)' + 1, ...
                      edges(2:end)'], 2);
else
    % Tiles, every page of each, in the file's order (down, then across),
    % in runs of neighbours.
    [R, C] = ndgrid(1:tile(1):m, 1:tile(2):n);
    blocks = [R(:), min(m, R(:) + tile(1) - 1), C(:), min(n, C(:) + tile(2) - 1), ...
              ones(numel(R), 1), p * ones(numel(R), 1)];
    edges = round(linspace(0, size(blocks, 1), min(jobs, size(blocks, 1)) + 1));
    parts = arrayfun(@(k) blocks(edges(k) + 1:edges(k + 1), :), 1:numel(edges) - 1, ...
                     'UniformOutput', false)';
end
job = struct('cmd', cmd, 'size', double(sz), 'infile', infile, 'outfile', outfile, ...
             'dims', [m n p], 'overlap', overlap, 'parts', []);
list = cell(numel(parts), 1);
for k = 1:numel(parts)
    list{k} = job;
    list{k}.parts = parts{k};
end

% The command is named inside matxfilt_part: a handle to a compiled
% function handed to worker processes makes Octave crash at its exit.
if ~local
    done = netcellfun(workers, @(j) matxfilt_part(j), list, 'VerboseLevel', 0);
elseif count > 0
    done = parcellfun(count, @(j) matxfilt_part(j), list, 'VerboseLevel', 0);
else
    done = cellfun(@matxfilt_part, list);
end
if sum(done) ~= total
    error([caller ':lost'], '%s: the jobs wrote %d of %d elements', caller, sum(done), total);
end
end

% Local: true with COUNT processes (0: this one) or false for a cluster,
% COUNT then the servers' processes in all.
function [local, count] = worker_count(caller, workers)
if isa(workers, 'pconnections')
    info = network_get_info(workers);
    info = info(~[info.local_machine]);
    if isempty(info)
        error([caller ':workers'], '%s: the connections hold no server', caller);
    end
    per = [info.nlocaljobs];
    per(per == 0) = [info(per == 0).nproc];
    local = false;
    count = sum(per);
    return;
end
if ~(isnumeric(workers) && isscalar(workers) && isreal(workers) && workers >= 0 ...
     && workers == fix(workers))
    error([caller ':workers'], ...
          '%s: workers must be a whole number of processes or the connections of pconnect', ...
          caller);
end
if workers > 0 && ~exist('parcellfun')
    error([caller ':workers'], ...
          '%s: worker processes need the parallel package (pkg load parallel)', caller);
end
local = true;
count = double(workers);
end

% OUTFILE at BYTES bytes before any worker writes: workers seek to their
% own offsets, and fseek cannot pass the end of a file.  A file of that
% length is written over in place (its blocks and cached pages kept: every
% element is written again); another is made anew, its blocks reserved at
% once with fallocate (the workers' writes then only fill them, where into
% a sparse file each write would also allocate its blocks, one writer at a
% time), else its length set with truncate (sparse), else zeros written.
function make_output(caller, outfile, bytes)
info = dir(outfile);
if numel(info) == 1 && ~info.isdir && info.bytes == bytes
    fid = fopen(outfile, 'r+', 'ieee-le');
    if fid >= 0
        fclose(fid);
        return;
    end
end
fid = fopen(outfile, 'w', 'ieee-le');
if fid < 0
    error([caller ':file'], '%s: cannot write %s', caller, outfile);
end
fclose(fid);
if bytes == 0
    return;
end
for how = {'fallocate -l', 'truncate -s'}
    [status, ~] = system(sprintf('%s %d -- %s 2>/dev/null', how{1}, bytes, shell_quoted(outfile)));
    info = dir(outfile);
    if status == 0 && numel(info) == 1 && info.bytes == bytes
        return;
    end
end
fid = fopen(outfile, 'w', 'ieee-le');
zero = zeros(min(bytes / 8, 2^20), 1, 'int64');
left = bytes / 8;
while left > 0
    k = min(left, numel(zero));
    if fwrite(fid, zero(1:k), 'int64') ~= k
        fclose(fid);
        error([caller ':file'], '%s: cannot write %s', caller, outfile);
    end
    left = left - k;
end
fclose(fid);
end

% NAME in single quotes for the shell, its own single quotes as '\''.
function q = shell_quoted(name)
q = ['''' strrep(name, '''', '''\''''') ''''];
end
