%GREYDILATE Grey-scale dilation of an image with a flat square window.
%   A = greyDilate(I, size) returns a matrix A of the shape of I in which
%   every interior element is the largest value of I in a square window of
%   side fix(size+0.5) placed over it; a band of side elements along every
%   edge of A stays 0.
%
%   Window: side = fix(size+0.5), where fix drops the fraction toward zero
%   (2.5 -> 3, 2.4 -> 2, 0.4 -> 0, -0.7 -> 0).  For odd sides the window is
%   centred on its element; an even side reaches one element more up and
%   left than down and right (side 4 covers rows i-2..i+1, columns
%   j-2..j+1).  A side of 0 or less (size below 0.5, NaN, +-Inf, sizes
%   beyond the int range such as 3e9) gives A all zeros.
%
%   Border: rows and columns 1..side and end-side+1..end of A are 0, a band
%   as wide as the whole side, not half of it.  An image with no more than
%   2*side rows or columns gives A all zeros.
%
%   Values: the maximum never goes below -1,000,000: it starts there and
%   only a strictly greater value replaces it.  NaN is ignored (a window of
%   only NaN, -Inf or values <= -1e6 gives -1e6); +Inf wins.
%
%   Inputs:
%     I     full, real double matrix (M x N), or an N-D array whose M x N
%           pages are filtered one by one, each on its own.  Empty I gives
%           an empty A of the same shape.
%     size  window side: a non-empty numeric, logical or char value; only
%           its first element is used (of a sparse size, its first nonzero,
%           or 0 when it has none).
%
%   Output:
%     A     real double array of the dimensions of I.  I is not changed.
%
%   Errors (identifier, message):
%     greyDilate:usage        " usage: A=greyDilate(I,size)"
%                             (not exactly two inputs)
%     greyDilate:imageType    "Image input must be a double real matrix"
%                             (I single, integer, logical, char, cell, struct,
%                             function handle, or complex)
%     greyDilate:sparse       "Image input must be a full matrix, not sparse"
%     greyDilate:tooLarge     "Image input is too large: each page must
%                             have fewer than 2^31 elements"
%     greyDilate:sizeType     "Size must be a non-empty numeric, logical or
%                             char value"  (size [], a cell, a struct, a
%                             function handle)
%     greyDilate:outOfMemory  "Out of memory"
%
%   Example:
%     I = magic(10);
%     A = greyDilate(I, 3);
%     % A(4:7, 4:7) holds the 3 x 3 window maxima of I, e.g.
%     % A(4,4) == max(max(I(3:5, 3:5))); every other element of A is 0.
%
%   See also fillVoids.

% This file holds the help text only; the command itself is the compiled
% plug-in of the same name (run build_plugins to make it).
error('greyDilate:notBuilt', ...
      'greyDilate is a compiled plug-in: run build_plugins first');

%!# The example above: the 3 x 3 maxima in A(4:7, 4:7), zeros around them.
%!test
%! I = magic (10);
%! A = greyDilate (I, 3);
%! want = zeros (10);
%! for i = 4:7
%!   for j = 4:7
%!     want(i, j) = max (max (I(i-1:i+1, j-1:j+1)));
%!   endfor
%! endfor
%! assert (A, want);
%! assert (A(4, 4), max (max (I(3:5, 3:5))));

%!# The border band: with side 3 the windows of A(4:9, 4:9) reach rows and
%!# columns 3 to 10 of I only, and an image of no more than 2*side rows
%!# gives zeros.
%!test
%! I = magic (12);
%! J = I;
%! J([1 2 11 12], :) = NaN;
%! J(:, [1 2 11 12]) = 1e300;
%! assert (greyDilate (J, 3), greyDilate (I, 3));
%! assert (greyDilate (I, 6), zeros (12));

%!# Whole numbers, NaN and values below the -1e6 floor, on matrices and N-D
%!# stacks: every page is the maximum over the window rows i-fix(side/2) ..
%!# i-fix(side/2)+side-1 (so an even side reaches further up and left),
%!# never below -1e6, NaN ignored, inside a band of side zeros.
%!test
%! rand ("seed", 2);
%! for d = {[10 10], [13 8], [6 30], [9 12 3], [11 14 2 2]}
%!   I = round (200 * rand (d{1})) - 100;
%!   I(rand (d{1}) < 0.1) = NaN;
%!   I(rand (d{1}) < 0.05) = -2e6;
%!   for side = 1:4
%!     A = greyDilate (I, side);
%!     assert (size (A), size (I));
%!     h = fix (side / 2);
%!     for p = 1:prod (d{1}(3:end))
%!       P = I(:, :, p);
%!       r = side+1:rows (P)-side;
%!       c = side+1:columns (P)-side;
%!       best = -1e6 * ones (numel (r), numel (c));
%!       for dr = -h:side-1-h
%!         for dc = -h:side-1-h
%!           best = max (best, P(r + dr, c + dc));
%!         endfor
%!       endfor
%!       want = zeros (size (P));
%!       want(r, c) = best;
%!       assert (A(:, :, p), want);
%!     endfor
%!   endfor
%! endfor

%!# The side round(size), adding 0.5 and truncating toward zero; sides of 0
%!# or less give zeros.  size: its first element, of any numeric, logical
%!# or char class.
%!test
%! I = magic (12) - 50;
%! same = {2.5, 3; 2.4, 2; int8(3), 3; char(3), 3; [3 9], 3; ...
%!         sparse([0 2 3]), 2};
%! for r = 1:rows (same)
%!   assert (greyDilate (I, same{r, 1}), greyDilate (I, same{r, 2}));
%! endfor
%! for s = [0.4, -0.7, -3, NaN, Inf, -Inf, 3e9]
%!   assert (greyDilate (I, s), zeros (12));
%! endfor

%!# Empty images give empty results of their shape.
%!assert (size (greyDilate (zeros (0, 5), 3)), [0 5])
%!assert (size (greyDilate (zeros (4, 0, 2), 3)), [4 0 2])

%!# One refusal for each identifier the host can reach cheaply (tooLarge and
%!# outOfMemory need pages of 2^31 elements or a heap that refuses: the unit
%!# tests give them).
%!error id=greyDilate:usage greyDilate (1)
%!error id=greyDilate:usage greyDilate (1, 3, 3)
%!error id=greyDilate:imageType greyDilate (single (1), 3)
%!error id=greyDilate:imageType greyDilate (complex (1, 1), 3)
%!error id=greyDilate:imageType greyDilate ({1}, 3)
%!error id=greyDilate:imageType greyDilate (struct ('a', 1), 3)
%!error id=greyDilate:imageType greyDilate (@sin, 3)
%!error id=greyDilate:sparse greyDilate (sparse (1), 3)
%!error id=greyDilate:sizeType greyDilate (1, [])
%!error id=greyDilate:sizeType greyDilate (1, {3})
%!error <Image input must be a double real matrix> greyDilate (int32 (1), 3)
