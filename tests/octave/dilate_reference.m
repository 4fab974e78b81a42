function A = dilate_reference(I, sz)
%DILATE_REFERENCE The window maximum written out element by element.  With
%   side = round(sz), output (i, j) for side <= i < M - side and
%   side <= j < N - side (0-based) is the maximum of the side x side block
%   whose top-left is (i - side/2, j - side/2), scanned column by column,
%   starting at -1e6 and replaced only by a strictly greater value.
  A = zeros(size(I));
  side = side_from_size(sz);
  if side <= 0
    return;
  end
  h = fix(side / 2);
  [m, n] = size(I);
  for i = side:m - side - 1
    for j = side:n - side - 1
      best = -1e6;
      for l = 0:side - 1
        for k = 0:side - 1
          x = I(i - h + k + 1, j - h + l + 1);
          if x > best
            best = x;
          end
        end
      end
      A(i + 1, j + 1) = best;
    end
  end
end
