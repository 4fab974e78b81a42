function r = side_from_size(s)
%SIDE_FROM_SIZE The commands' rounding of size: s + 0.5 truncated toward
%   zero, or -2^31 when that is not a 32-bit int (NaN, +-Inf, out of range).
%     3 -> 3   2.5 -> 3   2.4 -> 2   0.4 -> 0   -1.5 -> -1   3e9 -> -2^31
  t = double(s) + 0.5;
  if t > -2147483649 && t < 2147483648
    r = fix(t);
  else
    r = -2^31;
  end
end
