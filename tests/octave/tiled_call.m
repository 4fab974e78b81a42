function A = tiled_call(f, I, tile, overlap)
%TILED_CALL f(I) computed tile by tile: the image is cut into tiles of
%   TILE = [rows cols] (the last ones smaller), each tile is widened by
%   OVERLAP rows and columns on every side that is not an edge of I, f is
%   called on the widened tile, and only the tile's own part of the result
%   is kept.  Every page of an N-D I is cut the same way.
%   With overlap floor(side/2) for fillVoids and side for greyDilate, A has
%   the bits of f(I) (the README's recipe); the formulas give -1 or NaN for
%   sizes without a window, which the recipe takes as no overlap.
  overlap = max(0, overlap);
  m = size(I, 1);
  n = size(I, 2);
  A = zeros(size(I));
  for r0 = 1:tile(1):m
    r1 = min(m, r0 + tile(1) - 1);
    R = max(1, r0 - overlap):min(m, r1 + overlap);
    for c0 = 1:tile(2):n
      c1 = min(n, c0 + tile(2) - 1);
      C = max(1, c0 - overlap):min(n, c1 + overlap);
      T = f(I(R, C, :));
      A(r0:r1, c0:c1, :) = T(r0 - R(1) + 1:r1 - R(1) + 1, c0 - C(1) + 1:c1 - C(1) + 1, :);
    end
  end
end
