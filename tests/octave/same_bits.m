function ok = same_bits(a, b)
%SAME_BITS True when A and B are real doubles of the same dimensions whose
%   elements have the same bit patterns: -0 differs from +0, and NaN
%   payloads count.
  ok = isa(a, 'double') && isa(b, 'double') && isreal(a) && isreal(b) ...
       && isequal(size(a), size(b)) ...
       && isequal(typecast(a(:), 'uint64'), typecast(b(:), 'uint64'));
end
