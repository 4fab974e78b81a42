% The demo: fill the voids of a depth sensor's map with fillVoids, then
% dilate the filled map with greyDilate, and write pictures of the three
% stages under demo/out/.
%
% Run from Octave or MATLAB with the plug-ins on the path, e.g. in Octave
%     addpath('build'); run('demo/demo.m')
% (`make demo` does exactly this after building).  The random generators are
% seeded, so every run makes the same pictures.

here = fileparts(mfilename('fullpath'));
if ~strcmp(pwd, here)              % run() already works from here
    addpath(here);
end
out_dir = fullfile(here, 'out');
if ~exist(out_dir, 'dir')
    mkdir(out_dir);
end
if ~exist('fillVoids') || ~exist('greyDilate')
    error('demo:plugins', ['The fillVoids and greyDilate plug-ins are not on ' ...
          'the path: build them (make build) and addpath the build folder.']);
end

rand('state', 20240611);
randn('state', 20240611);

rows = 480;
cols = 640;
[I, kinds] = demo_depth_sensor(rows, cols);
npix = rows * cols;

fprintf('Depth map of %d x %d pixels, whole millimetres, %.0f .. %.0f mm measured\n', ...
        cols, rows, min(I(I > 0)), max(I(:)));
fprintf('Voids: %d shadow, %d out of range, %d at depth edges, %d dropouts, ', ...
        nnz(kinds.shadow), nnz(kinds.range), nnz(kinds.edge & ~kinds.shadow), ...
        nnz(kinds.dropout));
fprintf('%d NaN, %d negative: %d pixels in all (%.1f %%)\n\n', ...
        nnz(kinds.nan), nnz(kinds.negative), nnz(~(I > 0)), 100 * nnz(~(I > 0)) / npix);

% Filling: every pass computes the positive mean of each 5 x 5 neighbourhood
% and puts it into the pixels that are still void; measured pixels keep their
% values.  A void wider than 5 pixels closes from its rim inwards, a ring of
% two pixels per pass, so the passes are repeated until nothing is left.
fill_size = 5;
dilate_size = 9;
repeats = 5;                       % each call is timed this often, best kept

fprintf('Each call timed %d times, the best kept:\n', repeats);
fprintf('%-22s %12s %12s %10s %8s\n', 'call', 'voids before', 'voids after', ...
        'ms / call', 'MP / s');
F = I;
void = ~(F > 0);
passes = 0;
total_fill = 0;
while any(void(:))
    before = nnz(void);
    [M, t] = demo_timed(@() fillVoids(F, fill_size), repeats);
    F(void) = M(void);
    void = ~(F > 0);
    passes = passes + 1;
    total_fill = total_fill + t;
    fprintf('%-22s %12d %12d %10.2f %8.1f\n', ...
            sprintf('fillVoids(F, %d) #%d', fill_size, passes), before, nnz(void), ...
            1e3 * t, npix / t / 1e6);
    if nnz(void) == before
        error('demo:fill', 'a pass of fillVoids filled nothing: is it working?');
    end
end
[D, t] = demo_timed(@() greyDilate(F, dilate_size), repeats);
fprintf('%-22s %12s %12s %10.2f %8.1f\n', ...
        sprintf('greyDilate(F, %d)', dilate_size), '-', '-', 1e3 * t, npix / t / 1e6);
fprintf('\n%d passes of fillVoids filled every void in %.1f ms in all.\n', ...
        passes, 1e3 * total_fill);
band = dilate_size;
fprintf(['greyDilate leaves a band of %d pixels on every edge at 0 (shown as a ' ...
         'void); inside it, each pixel is the farthest depth of its %d x %d window.\n'], ...
        band, dilate_size, dilate_size);

% Pictures, all on one colour scale.
lo = 1000;
hi = 4500;
pic_in = demo_colour(I, lo, hi);
pic_fill = demo_colour(F, lo, hi);
pic_dil = demo_colour(D, lo, hi);
imwrite(pic_in, fullfile(out_dir, 'input.png'));
imwrite(pic_fill, fullfile(out_dir, 'filled.png'));
imwrite(pic_dil, fullfile(out_dir, 'dilated.png'));

% The panel: three pictures side by side under their titles, with a colour
% bar below.
gap = 16;
top = 40;
bar_h = 14;
bottom = 70;
W = 3 * cols + 4 * gap;
H = top + rows + bottom;
panel = uint8(255 * ones(H, W, 3));
titles = {'INPUT: VOIDS IN MAGENTA', ...
          sprintf('FILLED: %d X FILLVOIDS(F, %d)', passes, fill_size), ...
          sprintf('DILATED: GREYDILATE(F, %d)', dilate_size)};
pics = {pic_in, pic_fill, pic_dil};
ink = [30 30 30];
for k = 1:3
    c0 = gap + (k - 1) * (cols + gap);
    panel(top + (1:rows), c0 + (1:cols), :) = pics{k};
    panel = demo_text(panel, titles{k}, 12, c0 + 1, 3, ink);
end
map = demo_colour([], 0, 0);
bar_w = cols;
b0 = gap + cols + gap;
r0 = top + rows + 12;
idx = 1 + round((size(map, 1) - 1) * (0:bar_w - 1) / (bar_w - 1));
for ch = 1:3
    panel(r0 + (1:bar_h), b0 + (1:bar_w), ch) = ...
        repmat(uint8(round(255 * map(idx, ch)')), bar_h, 1);
end
for mm = lo:500:hi
    x = b0 + round((mm - lo) / (hi - lo) * (bar_w - 1));
    panel(r0 + bar_h + (1:5), x + (0:1), :) = ink(1);
    label = sprintf('%.1f', mm / 1000);
    panel = demo_text(panel, label, r0 + bar_h + 9, x - 3 * 2 * numel(label) + 1, 2, ink);
end
panel = demo_text(panel, 'DEPTH (M)', r0 + 2, b0 + bar_w + 14, 2, ink);
% The panel has fewer than 257 colours: stored as an indexed PNG it is a
% third of the size of a true-colour one.
[colours, ~, slot] = unique(reshape(panel, [], 3), 'rows');
if size(colours, 1) <= 256
    imwrite(uint8(reshape(slot - 1, H, W)), double(colours) / 255, ...
            fullfile(out_dir, 'panel.png'));
else
    imwrite(panel, fullfile(out_dir, 'panel.png'));
end

fprintf('\nPictures in %s: input.png, filled.png, dilated.png, panel.png\n', out_dir);
