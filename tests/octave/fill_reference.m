function A = fill_reference(I, sz)
%FILL_REFERENCE The positive-mean fill written out element by element: each
%   element of A is the mean of the strictly positive values of I in the
%   square of side 2*half+1 around it, clipped to I (half = round(sz)/2
%   toward zero), summed rows outer, columns inner; 0 where there are none.
  A = zeros(size(I));
  half = fix(side_from_size(sz) / 2);
  if half < 0
    return;
  end
  [m, n] = size(I);
  for i = 1:m
    for j = 1:n
      s = 0;
      c = 0;
      for k = max(1, i - half):min(m, i + half)
        for l = max(1, j - half):min(n, j + half)
          x = I(k, l);
          if x > 0
            s = s + x;
            c = c + 1;
          end
        end
      end
      if c > 0
        A(i, j) = s / c;
      end
    end
  end
end
