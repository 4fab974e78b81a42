function fillVoids_test()
%FILLVOIDS_TEST fillVoids through Octave: the worked example, the contract
%   both commands share, the neighbourhood rule and, bit for bit, the
%   element-by-element fill over images full of special values.
  I = [3 0 0; 0 6 0; 0 0 -1];
  A = fillVoids(I, 3);
  expect(same_bits(A, [4.5 4.5 6; 4.5 4.5 6; 6 6 6]), 'example: %s', mat2str(A));

  check_entry_contract(@fillVoids, ' usage: A=fillVoids( I, size)');

  % Neighbourhood side 2*floor(round(size)/2)+1 and the sizes that give 0.
  X = special_image(9, 8);
  expect(same_bits(fillVoids(X, 4), fillVoids(X, 5)), 'size 4 must widen to 5');
  expect(same_bits(fillVoids(X, 2.5), fillVoids(X, 3)), 'size 2.5 must be 3');
  expect(same_bits(fillVoids(X, 1.5), fillVoids(X, 3)), 'size 1.5 must widen to 3');
  expect(~same_bits(fillVoids(X, 1.4), fillVoids(X, 3)), 'size 1.4 must be side 1');
  one = X .* (X > 0);
  one(isnan(one)) = 0;
  one = one + 0;                     % -0 voids become +0
  for s = [-2.4, -1, 0, 1, 1.4]
    expect(same_bits(fillVoids(X, s), one), 'size %g must keep positives only', s);
  end
  for s = [-2.5, -3, -1e300, NaN, Inf, -Inf, 3e9, -3e9]
    expect(same_bits(fillVoids(X, s), zeros(9, 8)), 'size %g must give zeros', s);
  end
  expect(same_bits(fillVoids([Inf 1 0], 3), [Inf Inf 1]), '+Inf must count');
  expect(same_bits(fillVoids([NaN -Inf -0; -1 0 2], 3), [0 2 2; 0 2 2]), ...
         'voids must not count');

  % The test images hold every special value.
  [X, pool] = special_image(5, 5);
  expect(all(ismember(typecast(pool(:), 'uint64'), typecast(X(:), 'uint64'))), ...
         'special_image(5, 5) lacks values of its pool');

  % Bit for bit against the straightforward fill, small shapes at many
  % sizes (larger ones: shapes_test).
  shapes = [1 1; 1 9; 9 1; 5 5; 9 8; 12 7; 3 14];
  sizes = [0, 1, 2, 3, 3.7, 5, 6.5, 9, 30];
  for r = 1:size(shapes, 1)
    X = special_image(shapes(r, 1), shapes(r, 2));
    for s = sizes
      expect(same_bits(fillVoids(X, s), fill_reference(X, s)), ...
             'fill of %dx%d with size %g differs from the reference', ...
             shapes(r, 1), shapes(r, 2), s);
    end
  end
end
