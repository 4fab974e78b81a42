function I = special_image(m, n, varargin)
%SPECIAL_IMAGE An M x N (x ...) test image mixing ordinary values with every
%   special one: +-0, NaN, +-Inf, subnormals, huge values and values at and
%   below -1e6.  Deterministic for a given shape.
  pool = [0, -0, NaN, Inf, -Inf, 5e-324, -5e-324, 2.2e-308, 1e308, -1e308, ...
          -1e6, -2e6, 1, 2, 3.5, -1, 0.1, 7];
  count = m * n * prod([varargin{:}]);
  k = mod((0:count - 1) * 7 + floor((0:count - 1) .^ 2 / 3), numel(pool) + 4) + 1;
  v = [pool, 10 * sin(1:4)];
  I = reshape(v(k), [m, n, varargin{:}]);
end
