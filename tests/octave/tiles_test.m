function tiles_test()
%TILES_TEST An image cut into overlapping tiles gives the bits of one whole
%   call: fillVoids with an overlap of floor(side/2), its half-side (the
%   clipped neighbourhoods at the image's edges are the tiles' own edges),
%   greyDilate with an overlap of its whole side (each tile's band of side
%   zeros falls on the overlap; at the image's edges it is the image's
%   band).  Tiles smaller than the overlap and ragged last tiles included.
  I = special_image(61, 47);
  S = special_image(29, 33, 3);
  rand('seed', 3);
  J = round(1000 * rand(61, 47));    % where one overlap less must show
  tiles = [16 12; 7 30; 5 5; 61 10];

  % size, overlap = floor(side/2) with side 2*floor(round(size)/2)+1, as
  % the README's formula gives it (-1 and NaN for sizes without a window,
  % which the recipe takes as no overlap)
  fill_sizes = [1 0; 2.5 1; 3 1; 4 2; 5 2; 9 4; 14 7; 30 15; -3 -1; NaN NaN];
  for k = 1:size(fill_sizes, 1)
    f = @(T) fillVoids(T, fill_sizes(k, 1));
    check(f, I, S, J, tiles, fill_sizes(k, 2), sprintf('fillVoids size %g', fill_sizes(k, 1)));
  end

  % size, overlap = side = round(size) (negative and NaN without a window)
  dilate_sizes = [1 1; 2 2; 2.5 3; 3 3; 4 4; 7 7; -3 -2; NaN NaN];
  for k = 1:size(dilate_sizes, 1)
    f = @(T) greyDilate(T, dilate_sizes(k, 1));
    check(f, I, S, J, tiles, dilate_sizes(k, 2), sprintf('greyDilate size %g', dilate_sizes(k, 1)));
  end
end

function check(f, I, S, J, tiles, overlap, what)
  for images = {I, S}
    X = images{1};
    whole = f(X);
    for t = 1:size(tiles, 1)
      expect(same_bits(tiled_call(f, X, tiles(t, :), overlap), whole), ...
             '%s: %s tiles of %s with overlap %g differ from one call', ...
             what, mat2str(tiles(t, :)), mat2str(size(X)), overlap);
    end
  end
  % One row and one column less overlap than that is not enough.
  if overlap > 0
    expect(~same_bits(tiled_call(f, J, [16 12], overlap - 1), f(J)), ...
           '%s: overlap %d already gives the whole call', what, overlap - 1);
  end
end
