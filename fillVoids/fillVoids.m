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
%   Neighbourhood: a square of side 2*floor(round(size)/2)+1, where
%   round(size) adds 0.5 and drops the fraction toward zero.  Odd sides are
%   kept and even sides widen to the next odd side:
%       size 3 or 2.5 -> side 3      size 4 -> side 5      size 5 -> side 5
%       size 1, 0 or -2 -> side 1 (each positive value stays, voids are 0)
%   Sizes of -2.5 and below, NaN, +Inf, -Inf and sizes beyond the 32-bit
%   int range (such as 3e9) give A all zeros.
%
%   Inputs:
%     I     full, real double matrix (M x N), or an N-D array whose M x N
%           pages are filled one by one, each on its own.  Empty I gives
%           an empty A of the same shape.
%     size  neighbourhood size: a non-empty numeric, logical or char value;
%           only its first element is used.
%
%   Output:
%     A     real double array of the dimensions of I.  I is not changed.
%
%   Errors (identifier, message):
%     fillVoids:usage        " usage: A=fillVoids( I, size)"
%                            (not exactly two inputs)
%     fillVoids:imageType    "Image input must be a double real matrix"
%                            (I single, integer, logical, char or complex)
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
