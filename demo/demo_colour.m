function rgb = demo_colour(D, lo, hi)
%DEMO_COLOUR  Depth map -> true-colour picture on one fixed colour scale.
%   rgb = demo_colour(D, lo, hi) maps depth lo (near) to the first entry of
%   the demo's colour map and hi (far) to the last, clipping outside; every
%   void (a value that is not strictly positive, NaN included) is painted
%   magenta, a colour the map does not contain.  rgb is rows x cols x 3 uint8.
%   rgb = demo_colour([], 0, 0) returns the colour map itself (253 x 3 in
%   0 .. 1), for drawing the colour bar.
%
%   The map is applied by indexing, as ind2rgb does: for depth 2750 on the
%   scale 1000 .. 4500, the index is 1 + round(252 * 1750 / 3500) = 127.
%   253 entries leave room for magenta, white and the text colour in a
%   picture of at most 256 colours, which is stored as a small indexed PNG.

% Anchors from near to far: deep blue, azure, cyan, green, yellow, orange, red.
anchors = [0.16 0.20 0.62
           0.20 0.48 0.95
           0.15 0.80 0.88
           0.42 0.90 0.35
           0.96 0.86 0.22
           0.97 0.50 0.13
           0.68 0.08 0.05];
x = linspace(0, 1, size(anchors, 1));
n = 253;
map = interp1(x, anchors, linspace(0, 1, n));
if isempty(D)
    rgb = map;
    return;
end

void = ~(D > 0);
idx = 1 + round((n - 1) * (D - lo) / (hi - lo));
idx = min(max(idx, 1), n);
idx(void) = 1;
magenta = [1 0 1];
rgb = zeros([size(D), 3]);
for ch = 1:3
    plane = reshape(map(idx, ch), size(D));
    plane(void) = magenta(ch);
    rgb(:, :, ch) = plane;
end
rgb = uint8(round(255 * rgb));
end
