function pool()
%POOL  Frames per second of fillVoids and greyDilate on 480 x 640 x 64
%   stacks spread over 1, 2, 4 and 8 worker processes with the parallel
%   package's parcellfun, next to one call on the whole stack in this
%   process: depth-like frames (whole millimetres, 10 % voids) and, for a
%   call whose work outweighs moving its frames, full-precision frames
%   with fillVoids(F, 51).
%
%   The commands keep no state and start no threads, so frames scale over
%   processes; what a pool adds is the frames' trips to the workers and
%   back through pipes, serialised by this process.  Each time is the best
%   of a few runs (tic/toc) of the whole stack; parcellfun keeps its
%   workers between calls with the same number of processes, so their
%   start is in the first run only.  The
%   commands are named inside the anonymous functions: Octave 7 crashes at
%   exit after workers called a compiled function through a handle held
%   in a variable.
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

rand('state', 11);
S = round(500 + 4500 * rand(480, 640, 64));        % whole millimetres
S(rand(size(S)) < 0.1) = 0;                        % 10 % voids
R = 500 + 4500 * rand(size(S));                    % full precision
R(rand(size(R)) < 0.1) = 0;
workers = [1 2 4 8];

fprintf('Stacks of %d frames of %d x %d; %d processors online.\n', size(S, 3), ...
        size(S, 1), size(S, 2), nproc());
fprintf('Frames per second (in brackets: over those of one call on the stack).\n\n');
fprintf('| call | frames | one call on the stack | 1 process |%s\n', ...
        sprintf(' %d processes |', workers(2:end)));
fprintf('|---|---|---:|%s\n', repmat('---:|', 1, numel(workers)));
rows = {'fillVoids(F, 5)', 'depth-like', S, @() fillVoids(S, 5), @(F) fillVoids(F, 5)
        'greyDilate(F, 9)', 'depth-like', S, @() greyDilate(S, 9), @(F) greyDilate(F, 9)
        'fillVoids(F, 51)', 'full precision', R, @() fillVoids(R, 51), @(F) fillVoids(F, 51)};
for r = 1:size(rows, 1)
    frames = num2cell(rows{r, 3}, [1 2]);
    frames = frames(:);
    count = numel(frames);
    whole = count / best_time(rows{r, 4});
    fps = zeros(size(workers));
    for w = 1:numel(workers)
        each = rows{r, 5};
        n = workers(w);
        fps(w) = count / best_time(@() parcellfun(n, each, frames, ...
                 'UniformOutput', false, 'VerboseLevel', 0));
    end
    cells = arrayfun(@(f) sprintf(' %.0f (%.2f) |', f, f / whole), fps, ...
                     'UniformOutput', false);
    fprintf('| %s | %s | %.0f |%s\n', rows{r, 1}, rows{r, 2}, whole, [cells{:}]);
end
end
