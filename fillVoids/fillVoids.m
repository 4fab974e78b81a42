%FILLVOIDS Fill the voids of a surface with the mean of their positive neighbours.
%   A = fillVoids(I, size) returns a matrix A of the shape of I in which
%   every element is the mean of the strictly positive values of I in the
%   square neighbourhood centred on it, clipped to the edges of I.  Where
%   that neighbourhood holds no positive value, A is 0.
%
%   Voids: every value of I that is not strictly positive is missing and
%   takes no part in any mean: 0, -0, negative values, -Inf and NaN.  +Inf
%   is positive and counts, so a neighbourhood that holds +Inf gives +Inf.
%   Positive values are replaced by their neighbourhood mean as well, so
%   the whole surface is smoothed, not only its gaps.
%
%   Neighbourhood: a square of side 2*fix(fix(size+0.5)/2)+1, where fix
%   drops the fraction toward zero.  Odd sides are kept and even sides
%   widen to the next odd side:
%       size 3 or 2.5 -> side 3      size 4 -> side 5      size 5 -> side 5
%       size 1, 0 or -2 -> side 1 (each positive value stays, voids are 0)
%   Every size above -2.5 and below 1.5 gives side 1.  Sizes of -2.5 and
%   below (a side below 1), NaN, +Inf, -Inf and sizes beyond the 32-bit int
%   range (such as 3e9) give A all zeros.
%
%   Inputs:
%     I     full, real double matrix (M x N), or an N-D array whose M x N
%           pages are filled one by one, each on its own.  Empty I gives
%           an empty A of the same shape.
%     size  neighbourhood size: a non-empty numeric, logical or char value;
%           only its first element is used (of a sparse size, its first
%           nonzero, or 0 when it has none).
%
%   Output:
%     A     real double array of the dimensions of I.  I is not changed.
%
%   Errors (identifier, message):
%     fillVoids:usage        " usage: A=fillVoids( I, size)"
%                            (not exactly two inputs)
%     fillVoids:imageType    "Image input must be a double real matrix"
%                            (I single, integer, logical, char, cell, struct,
%                            function handle, or complex)
%     fillVoids:sparse       "Image input must be a full matrix, not sparse"
%     fillVoids:tooLarge     "Image input is too large: each page must have
%                            fewer than 2^31 elements"
%     fillVoids:sizeType     "Size must be a non-empty numeric, logical or
%                            char value"  (size [], a cell, a struct, a
%                            function handle)
%     fillVoids:outOfMemory  "Out of memory"
%
%   Example:
%     I = [3 0 0; 0 6 0; 0 0 -1];
%     A = fillVoids(I, 3)
%     % A =
%     %    4.5000   4.5000   6.0000
%     %    4.5000   4.5000   6.0000
%     %    6.0000   6.0000   6.0000
%
%   See also greyDilate.

% This file holds the help text only; the command itself is the compiled
% plug-in of the same name (run build_plugins to make it).
error('fillVoids:notBuilt', ...
      'fillVoids is a compiled plug-in: run build_plugins first');

%!# The example above.
%!assert (fillVoids ([3 0 0; 0 6 0; 0 0 -1], 3), [4.5 4.5 6; 4.5 4.5 6; 6 6 6])

%!# Voids take no part in a mean; +Inf counts.
%!assert (fillVoids ([NaN -Inf -0; -1 0 2], 3), [0 2 2; 0 2 2])
%!assert (fillVoids ([Inf 1 0], 3), [Inf Inf 1])

%!# Whole numbers with voids, on matrices and N-D stacks: every page is the
%!# sum of its positive values over their count in the clipped square, the
%!# sums exact in any order, so the same bits.
%!test
%! rand ("seed", 1);
%! for d = {[1 1], [1 9], [7 1], [12 9], [9 12 3], [6 5 2 2]}
%!   I = round (20 * rand (d{1})) - 4;
%!   I(rand (d{1}) < 0.1) = NaN;
%!   for side = [1 3 5 7 31]
%!     A = fillVoids (I, side);
%!     assert (size (A), size (I));
%!     for p = 1:prod (d{1}(3:end))
%!       P = I(:, :, p);
%!       pos = P > 0;
%!       P(! pos) = 0;
%!       sums = conv2 (P, ones (side), "same");
%!       counts = conv2 (double (pos), ones (side), "same");
%!       assert (A(:, :, p), sums ./ max (counts, 1));
%!     endfor
%!   endfor
%! endfor

%!# The side 2*fix(fix(size+0.5)/2)+1 (fix: toward zero): even sides widen
%!# to odd, sizes above -2.5 and below 1.5 keep the positive values only,
%!# and -2.5 and below, NaN, +-Inf and 3e9 give zeros.  size: its first
%!# element (a sparse one's first nonzero), of any numeric, logical or char
%!# class.
%!test
%! I = magic (7) - 20;
%! I(2, 3) = NaN;
%! same = {2.5, 3; 1.5, 3; 4, 5; 5.6, 7; int8(3), 3; char(3), 3; true, 1; ...
%!         [3 9], 3; sparse([0 5 3]), 5};
%! for r = 1:rows (same)
%!   assert (fillVoids (I, same{r, 1}), fillVoids (I, same{r, 2}));
%! endfor
%! positive = I .* (I > 0);
%! positive(isnan (I)) = 0;
%! for s = [1.4, 1, 0, -1, -1.5, -2, -2.4]
%!   assert (fillVoids (I, s), positive);
%! endfor
%! for s = [-2.5, -3, NaN, Inf, -Inf, 3e9]
%!   assert (fillVoids (I, s), zeros (7));
%! endfor

%!# Empty images give empty results of their shape.
%!assert (size (fillVoids (zeros (0, 5), 3)), [0 5])
%!assert (size (fillVoids (zeros (4, 0, 2), 3)), [4 0 2])

%!# One refusal for each identifier the host can reach cheaply (tooLarge and
%!# outOfMemory need pages of 2^31 elements or a heap that refuses: the unit
%!# tests give them).
%!error id=fillVoids:usage fillVoids (1)
%!error id=fillVoids:usage fillVoids (1, 3, 3)
%!error id=fillVoids:imageType fillVoids (single (1), 3)
%!error id=fillVoids:imageType fillVoids (complex (1, 1), 3)
%!error id=fillVoids:imageType fillVoids ({1}, 3)
%!error id=fillVoids:imageType fillVoids (struct ('a', 1), 3)
%!error id=fillVoids:imageType fillVoids (@sin, 3)
%!error id=fillVoids:sparse fillVoids (sparse (1), 3)
%!error id=fillVoids:sizeType fillVoids (1, [])
%!error id=fillVoids:sizeType fillVoids (1, {3})
%!error <Image input must be a double real matrix> fillVoids (int32 (1), 3)
