function pool()
%POOL  Frames per second of fillVoids and greyDilate on a stack spread over
%   1, 2, 4 and 8 worker processes (the parallel package), two ways, next
%   to one call on the whole stack in this process:
%     frames moved  parcellfun hands every frame to a worker and its result
%                   back, through pipes, serialised by this process
%     work moved    matxfilt_frames: the stack is in a raw file, a job is a
%                   run of frame numbers, each worker reads its frames from
%                   the file and writes its results to the output file at
%                   their offset; timed into a new output file (deleted
%                   before each run, untimed; its making is timed) and into
%                   the output of the run before, written over in place.
%                   The input file was written before, and is in the page
%                   cache
%   The cheap calls run on 512 depth-like frames of 480 x 640 (whole
%   millimetres, 10 % voids); a costly call, fillVoids(F, 51) on
%   full-precision frames, on 64 of them.
%
%   Each time is the best of a few runs (tic/toc) of the whole stack;
%   parcellfun keeps its workers between calls with the same number of
%   processes, so their start is in the first run only.  The commands are
%   named inside the anonymous functions (and matxfilt_frames calls them by
%   name): Octave 7 crashes at exit after workers called a compiled
%   function through a handle.
%
%   Run with the plug-ins on the path:  addpath('build', 'bench'); pool
%   (`make bench` does this).
if ~exist('OCTAVE_VERSION', 'builtin')
    error('pool:host', 'pool.m times Octave''s parallel package');
end
try
    pkg('load', 'parallel');
catch
    disp('the parallel package is missing (Debian: octave-parallel): skipped');
    return;
end
addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'pool'));

rand('state', 11);
S = round(500 + 4500 * rand(480, 640, 512));       % whole millimetres
S(rand(size(S)) < 0.1) = 0;                        % 10 % voids
R = 500 + 4500 * rand(480, 640, 64);               % full precision
R(rand(size(R)) < 0.1) = 0;
workers = [1 2 4 8];
work = tempname();
mkdir(work);
cleanup = onCleanup(@() remove_work(work));
in = fullfile(work, 'in.raw');
out = fullfile(work, 'out.raw');

fprintf('Stacks of 480 x 640 frames; %d processors online.\n', nproc());
fprintf('Frames per second (in brackets: over those of one call on the stack).\n\n');
fprintf('| call | frames | one call on the stack | way | 1 process |%s\n', ...
        sprintf(' %d processes |', workers(2:end)));
fprintf('|---|---|---:|---|%s\n', repmat('---:|', 1, numel(workers)));
rows = {'fillVoids(F, 5)', '512 depth-like', S, @() fillVoids(S, 5), @(F) fillVoids(F, 5), ...
        'fillVoids', 5
        'greyDilate(F, 9)', '512 depth-like', S, @() greyDilate(S, 9), @(F) greyDilate(F, 9), ...
        'greyDilate', 9
        'fillVoids(F, 51)', '64 full precision', R, @() fillVoids(R, 51), @(F) fillVoids(F, 51), ...
        'fillVoids', 51};
clear S R;
for r = 1:size(rows, 1)
    [name, what, X, call, each, cmd, sz] = rows{r, :};
    count = size(X, 3);
    whole = count / best_time(call);

    frames = num2cell(X, [1 2]);
    frames = frames(:);
    moved = zeros(size(workers));
    for w = 1:numel(workers)
        moved(w) = count / best_time(@() parcellfun(workers(w), each, frames, ...
                   'UniformOutput', false, 'VerboseLevel', 0));
    end
    clear frames;

    fid = fopen(in, 'w', 'ieee-le');
    fwrite(fid, X, 'double');
    fclose(fid);
    files = zeros(size(workers));
    again = zeros(size(workers));
    for w = 1:numel(workers)
        files(w) = count / best_time(@() frames_done(cmd, in, out, size(X), sz, workers(w)), ...
                                     @() delete_file(out));
        again(w) = count / best_time(@() frames_done(cmd, in, out, size(X), sz, workers(w)));
    end
    fid = fopen(out, 'r', 'ieee-le');
    same = isequal(fread(fid, Inf, '*double'), reshape(feval(cmd, X, sz), [], 1));
    fclose(fid);
    if ~same
        error('pool:bits', '%s: matxfilt_frames differs from one call', name);
    end
    clear X;

    for way = {'frames moved', moved; 'work moved, new output', files; ...
               'work moved, output written over', again}'
        cells = arrayfun(@(f) sprintf(' %.0f (%.2f) |', f, f / whole), way{2}, ...
                         'UniformOutput', false);
        fprintf('| %s | %s | %.0f | %s |%s\n', name, what, whole, way{1}, [cells{:}]);
    end
end
end

function remove_work(work)
confirm_recursive_rmdir(false, 'local');
rmdir(work, 's');
end

function delete_file(name)
if exist(name, 'file')
    delete(name);
end
end
