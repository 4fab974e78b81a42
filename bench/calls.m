function calls()
%CALLS  Whole-call timings of fillVoids and greyDilate in Octave, next to
%   what a user would otherwise write, on 2048 x 2048 images.
%
%   Every time is the best of a few runs (tic/toc), given as a ratio to the
%   time of I + 0 on the same image: the cost of reading the image once and
%   writing a new one, which no command that returns a new image can beat.
%   The peers:
%     fillVoids(I, s)  vs a normalised convolution with conv2, the sum of the
%                      positive values over their count in the same window:
%                      P = I; P(~(I > 0)) = 0; k = ones(side);
%                      A = conv2(P, k, 'same') ./ conv2(double(I > 0), k, 'same')
%                      (side = 2*floor(round(s)/2)+1, the fill's neighbourhood)
%     greyDilate(I, s) vs imdilate(I, ones(s)) from the image package
%   The peers compute the same kind of result, not the same bits: conv2
%   rounds in another order, imdilate has no zero border band.
%
%   Both kinds of each command are timed in the same process: the
%   Octave-native module (<cmd>.oct, what addpath('build') gives an Octave
%   user, since Octave prefers it to the .mex beside it) and the MEX plug-in
%   (<cmd>.mex from the same folder, called through a copy named <cmd>_mex).
%
%   The MEX floor is copy_image(I), a MEX that only creates the output and
%   copies I into it (bench/copy_image.c): Octave's own work around a MEX
%   call (creating the array, handing it back) is part of every MEX call,
%   and no MEX plug-in can go below it.  Its column is the same ratio to
%   I + 0.  The native modules do not pay it.
%
%   Run with the plug-ins on the path:  addpath('build', 'build/bench'); calls
%   (`make bench` does this).

n = 2048;
rand('state', 7);
depth = round(500 + 4500 * rand(n));             % whole millimetres
depth(rand(n) < 0.1) = 0;                         % 10 % voids
full = 500 + 4500 * rand(n);                      % full-precision values
full(rand(n) < 0.1) = 0;
metres = depth * 0.001;                           % metres from whole millimetres
single_to_zero = double(single(rand(n)));         % single precision down to 0
single_to_zero(rand(n) < 0.1) = 0;
grey = rand(n);

if exist('OCTAVE_VERSION', 'builtin')
    try
        pkg('load', 'image');
    catch
    end
end
have_image = exist('imdilate') > 0;

floor_depth = best_time(@() depth + 0);
floor_full = best_time(@() full + 0);
floor_metres = best_time(@() metres + 0);
floor_single = best_time(@() single_to_zero + 0);
floor_grey = best_time(@() grey + 0);
fprintf('Octave %s, %d x %d images; I + 0 takes %.1f ms.\n', version(), n, n, ...
        1e3 * floor_grey);
have_floor = exist('copy_image') == 3;
if have_floor
    host_floor = sprintf('%.2f', best_time(@() copy_image(grey)) / floor_grey);
else
    host_floor = 'n/a';
end
fprintf('Ratios: best time of the call / best time of I + 0 on the same image.\n');
fprintf('MEX floor (copy_image, a MEX that only copies I): %s.\n', host_floor);

% The MEX plug-ins beside the modules found, under names of their own.
[native, mex_fill, mex_dilate, work] = mex_copies();
cleanup = onCleanup(@() remove_copies(work));
fprintf('fillVoids is %s; the MEX column calls %s.\n\n', which('fillVoids'), ...
        func2str(mex_fill));

fprintf('| fillVoids(I, s) | s | native (.oct) | MEX | conv2 normalised |\n');
fprintf('|---|---:|---:|---:|---:|\n');
names = {'depth-like integers, 10 % voids', 'full precision, 10 % voids', ...
         'metres from whole mm, 10 % voids', 'single precision down to 0, 10 % voids'};
images = {depth, full, metres, single_to_zero};
floors = [floor_depth, floor_full, floor_metres, floor_single];
for d = 1:numel(images)
    I = images{d};
    for s = [3 5 15 51]
        t_fill = native_time(native, @() fillVoids(I, s));
        t_mex = best_time(@() mex_fill(I, s));
        t_conv = best_time(@() normalised_conv(I, s));
        fprintf('| %s | %d | %.2f | %.2f | %.1f |\n', names{d}, s, ...
                t_fill / floors(d), t_mex / floors(d), t_conv / floors(d));
    end
end

fprintf('\n| greyDilate(I, s) | s | native (.oct) | MEX | imdilate(I, ones(s)) |\n');
fprintf('|---|---:|---:|---:|---:|\n');
for s = [3 15 51 101]
    t_dil = native_time(native, @() greyDilate(grey, s));
    t_mex = best_time(@() mex_dilate(grey, s));
    if have_image
        peer = sprintf('%.1f', best_time(@() imdilate(grey, ones(s))) / floor_grey);
    else
        peer = 'n/a (no image package)';
    end
    fprintf('| full precision | %d | %.2f | %.2f | %s |\n', s, t_dil / floor_grey, ...
            t_mex / floor_grey, peer);
end
end

% Copies of every command's .mex (MATX_COMMANDS, set by bench/run) from the
% folder of the fillVoids found, as <command>_mex.mex in a temporary folder
% put on the path; native: whether what is found is the .oct.
function [native, mex_fill, mex_dilate, work] = mex_copies()
[folder, ~, ext] = fileparts(which('fillVoids'));
native = strcmp(ext, '.oct');
work = tempname();
mkdir(work);
for name = strsplit(strtrim(getenv('MATX_COMMANDS')))
    copyfile(fullfile(folder, [name{1} '.mex']), fullfile(work, [name{1} '_mex.mex']));
end
addpath(work);
mex_fill = @fillVoids_mex;
mex_dilate = @greyDilate_mex;
end

function remove_copies(work)
confirm_recursive_rmdir(false, 'local');
rmdir(work, 's');
end

function t = native_time(native, call)
t = NaN;
if native
    t = best_time(call);
end
end

function A = normalised_conv(I, s)
side = 2 * floor(round(s) / 2) + 1;
P = I;
P(~(I > 0)) = 0;
k = ones(side);
A = conv2(P, k, 'same') ./ conv2(double(I > 0), k, 'same');
end
