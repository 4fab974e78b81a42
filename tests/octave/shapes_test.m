function shapes_test()
%SHAPES_TEST Both commands bit for bit against the straightforward
%   computations on shapes that reach every way the kernels compute, in
%   whichever vector code the processor gives (the suite runs it natively
%   and under a processor without AVX2), on special values, on data where
%   the order of the additions shows (full precision) or where only the
%   first of equal maxima does (zeros of both signs and values below them),
%   and on whole numbers (the exact sums).  fillVoids: thin images (a few
%   rows), the ordered sums streamed (several strips of rows) and in bands
%   (windows beyond the image), the exact sums on whole numbers (with voids
%   and +Inf, several strips); greyDilate: odd and even sides, several
%   strips of rows; odd column counts throughout.
  rand('seed', 16);
  fill = {1 301 [3 31]; 3 301 [7 75]; 40 121 [5 31]; 37 150 41; 63 70 15; ...
          200 75 [3 9]; 2500 21 15; 66 15 151; 300 37 51};
  for r = 1:rows(fill)
    [m, n, sizes] = fill{r, :};
    X = special_image(m, n);
    D = round(500 + 4500 * rand(m, n));      % a depth map: whole numbers
    D(rand(m, n) < 0.1) = 0;
    D(rand(m, n) < 0.002) = Inf;
    F = rand(m, n) .* (rand(m, n) > 0.1);
    for s = sizes
      check(@fillVoids, @fill_reference, X, s, 'special values');
      check(@fillVoids, @fill_reference, D, s, 'whole numbers');
      check(@fillVoids, @fill_reference, F, s, 'full precision');
    end
  end
  check(@fillVoids, @fill_reference, round(1000 * rand(600, 45)), 15, 'whole numbers');

  dilate = {300 37 [3 4 9]; 61 301 [15 16]; 1100 13 5; 40 40 [19 20]};
  for r = 1:rows(dilate)
    [m, n, sizes] = dilate{r, :};
    X = special_image(m, n);
    Z = X;
    Z(X > 0) = 0;
    Z(mod(reshape(1:numel(Z), size(Z)), 3) == 0 & Z == 0) = -0;
    for s = sizes
      check(@greyDilate, @dilate_reference, X, s, 'special values');
      check(@greyDilate, @dilate_reference, Z, s, 'zeros and below');
    end
  end
end

function check(f, reference, X, s, what)
  expect(same_bits(f(X, s), reference(X, s)), '%s of %dx%d %s with size %g differs from the reference', ...
         func2str(f), rows(X), columns(X), what, s);
end
