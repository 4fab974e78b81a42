%GREYDILATE Grey-scale dilation of an image with a flat square window.
%   A = greyDilate(I, size) returns a matrix A of the shape of I in which
%   every interior element is the largest value of I in a square window of
%   side round(size) placed over it; a band of side elements along every
%   edge of A stays 0.
%
%   Window: side = round(size), which adds 0.5 and drops the fraction
%   toward zero (2.5 -> 3, 2.4 -> 2, 0.4 -> 0).  For odd sides the window is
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
%           its first element is used.
%
%   Output:
%     A     real double array of the dimensions of I.  I is not changed.
%
%   Errors (identifier, message):
%     greyDilate:usage        " usage: A=greyDilate(I,size)"
%                             (not exactly two inputs)
%     greyDilate:imageType    "Image input must be a double real matrix"
%                             (I single, integer, logical, char or complex)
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
