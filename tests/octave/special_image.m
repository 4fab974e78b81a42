function [I, pool] = special_image(m, n, varargin)
%SPECIAL_IMAGE An M x N (x ...) test image mixing ordinary values with every
%   special one: +-0, NaN, +-Inf, subnormals, huge values and values at and
%   below -1e6.  Deterministic for a given shape.  Every run of numel(pool)
%   consecutive elements (column-major) holds each value of POOL once, so
%   any image of at least that many elements holds all of them; the order
%   shifts from one run to the next.
  pool = [0, -0, NaN, Inf, -Inf, 5e-324, -5e-324, 2.2e-308, 1e308, -1e308, ...
          -1e6, -2e6, 1, 2, 3.5, -1, 0.1, 7, 10 * sin(1:4)];
  count = m * n * prod([varargin{:}]);
  i = 0:count - 1;
  % 7 is prime to numel(pool) (22): i * 7 runs through every residue.
  k = mod(i * 7 + floor(i / numel(pool)), numel(pool)) + 1;
  I = reshape(pool(k), [m, n, varargin{:}]);
end
