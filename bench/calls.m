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
%   The host's floor is copy_image(I), a MEX that only creates the output
%   and copies I into it (bench/copy_image.c): Octave's own work around a
%   MEX call (creating the array, handing it back) is part of every call,
%   and no plug-in can go below it.  Its column is the same ratio to I + 0.
%
%   Run with the plug-ins on the path:  addpath('build', 'build/bench'); calls
%   (`make bench` does this).

n = 2048;
rand('state', 7);
depth = round(500 + 4500 * rand(n));             % whole millimetres
depth(rand(n) < 0.1) = 0;                         % 10 % voids
full = 500 + 4500 * rand(n);                      % full-precision values
full(rand(n) < 0.1) = 0;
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
fprintf('Host floor (copy_image, a MEX that only copies I): %s.\n\n', host_floor);

fprintf('| fillVoids(I, s) | s | fillVoids | conv2 normalised |\n');
fprintf('|---|---:|---:|---:|\n');
names = {'depth-like integers, 10 % voids', 'full precision, 10 % voids'};
images = {depth, full};
floors = [floor_depth, floor_full];
for d = 1:2
    I = images{d};
    for s = [3 5 15 51]
        t_fill = best_time(@() fillVoids(I, s));
        t_conv = best_time(@() normalised_conv(I, s));
        fprintf('| %s | %d | %.2f | %.1f |\n', names{d}, s, ...
                t_fill / floors(d), t_conv / floors(d));
    end
end

fprintf('\n| greyDilate(I, s) | s | greyDilate | imdilate(I, ones(s)) |\n');
fprintf('|---|---:|---:|---:|\n');
for s = [3 15 51 101]
    t_dil = best_time(@() greyDilate(grey, s));
    if have_image
        peer = sprintf('%.1f', best_time(@() imdilate(grey, ones(s))) / floor_grey);
    else
        peer = 'n/a (no image package)';
    end
    fprintf('| full precision | %d | %.2f | %s |\n', s, t_dil / floor_grey, peer);
end
end

function A = normalised_conv(I, s)
side = 2 * floor(round(s) / 2) + 1;
P = I;
P(~(I > 0)) = 0;
k = ones(side);
A = conv2(P, k, 'same') ./ conv2(double(I > 0), k, 'same');
end
