function greyDilate_test()
%GREYDILATE_TEST greyDilate through Octave: the computed rectangle, the size
%   rounding, the contract both commands share and, bit for bit, the
%   element-by-element window maximum over images full of special values.
  % 10 x 10 with side 3: rows and columns 4..7 (1-based) hold the 3 x 3
  % maxima; input rows and columns 1, 2, 9, 10 have no influence.
  I = reshape((1:100) .* (-1) .^ (1:100), 10, 10);
  A = greyDilate(I, 3);
  want = zeros(10);
  for i = 4:7
    for j = 4:7
      want(i, j) = max(max(I(i - 1:i + 1, j - 1:j + 1)));
    end
  end
  expect(same_bits(A, want), '10x10 side 3: %s', mat2str(A));
  J = I;
  J([1 2 9 10], :) = NaN;
  J(:, [1 2 9 10]) = 1e300;
  expect(same_bits(greyDilate(J, 3), want), 'outer input rows/columns must not count');

  check_entry_contract(@greyDilate, ' usage: A=greyDilate(I,size)');

  expect(same_bits(greyDilate(I, 2.5), A), 'size 2.5 must be 3');
  for s = [0.4, -0.7, -3, NaN, Inf, -Inf, 3e9, -3e9]
    expect(same_bits(greyDilate(I, s), zeros(10)), 'size %g must give zeros', s);
  end
  expect(same_bits(greyDilate(zeros(0, 5), 3), zeros(0, 5)), '0x5 must give 0x5');
  expect(same_bits(greyDilate(I, 5), zeros(10)), 'M = 2*side must give zeros');

  % Floor, NaN and -0 in one window (side 1 copies the interior).
  K = zeros(3, 5);
  K(2, 2:4) = [NaN, -2e6, -0];
  expect(same_bits(greyDilate(K, 1), [0 0 0 0 0; 0 -1e6 -1e6 -0 0; 0 0 0 0 0]), ...
         'side 1: floor at -1e6, NaN ignored, -0 kept');

  % Bit for bit against the straightforward window maximum, small shapes
  % at many sizes (larger ones: shapes_test).
  shapes = [5 5; 7 7; 10 10; 9 12; 13 8; 6 100];
  sizes = [0, 1, 2, 2.5, 3, 4, 5];
  for r = 1:size(shapes, 1)
    X = special_image(shapes(r, 1), shapes(r, 2));
    for s = sizes
      expect(same_bits(greyDilate(X, s), dilate_reference(X, s)), ...
             'dilation of %dx%d with size %g differs from the reference', ...
             shapes(r, 1), shapes(r, 2), s);
    end
  end
end
