function A = dilate_reference(I, sz)
%DILATE_REFERENCE The window maximum as defined.  With side = round(sz),
%   output (i, j) for side <= i < M - side and side <= j < N - side (0-based)
%   is the maximum of the side x side block whose top-left is
%   (i - side/2, j - side/2), scanned column by column, starting at -1e6 and
%   replaced only by a strictly greater value (so NaN never, and of equal
%   zeros the first met stays).  The window's elements are taken in that
%   order for every computed element at once.
  A = zeros(size(I));
  side = side_from_size(sz);
  [m, n] = size(I);
  if side <= 0 || m <= 2 * side || n <= 2 * side
    return;
  end
  h = fix(side / 2);
  rows = side + 1:m - side;          % 1-based output rows and columns
  cols = side + 1:n - side;
  best = -1e6 * ones(numel(rows), numel(cols));
  for l = 0:side - 1
    for k = 0:side - 1
      X = I(rows - h + k, cols - h + l);
      greater = X > best;
      best(greater) = X(greater);
    end
  end
  A(rows, cols) = best;
end
