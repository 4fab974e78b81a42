function A = fill_reference(I, sz)
%FILL_REFERENCE The positive-mean fill, additions as defined: each element
%   of A is the mean of the strictly positive values of I in the square of
%   side 2*half+1 around it, clipped to I (half = round(sz)/2 toward zero),
%   summed as one running double, rows top to bottom and within a row columns
%   left to right; 0 where there are none.
%   The neighbourhood's offsets are taken in that order for every element at
%   once: an offset that falls outside I or on a value that is not positive
%   adds +0, which leaves a running sum (never -0) as it is.
  A = zeros(size(I));
  half = fix(side_from_size(sz) / 2);
  if half < 0
    return;
  end
  [m, n] = size(I);
  P = I;
  P(~(I > 0)) = 0;
  S = zeros(m, n);
  C = zeros(m, n);
  for dk = -min(half, m - 1):min(half, m - 1)
    for dl = -min(half, n - 1):min(half, n - 1)
      % Output rows r and columns c read input rows r + dk, columns c + dl.
      r = max(1, 1 - dk):min(m, m - dk);
      c = max(1, 1 - dl):min(n, n - dl);
      S(r, c) = S(r, c) + P(r + dk, c + dl);
      C(r, c) = C(r, c) + (I(r + dk, c + dl) > 0);
    end
  end
  A(C > 0) = S(C > 0) ./ C(C > 0);
end
