function interposer_test()
%INTERPOSER_TEST With a module loaded first that defines the project's own
%   internal names (tests/octave/interposer.cc: each aborts Octave), both
%   commands still give the bits of the straightforward computations: no
%   module of ours binds to another's copy of the library or the kernels.
%   The caller loads interposer.oct (calls interposer()) before anything
%   else, since a look at a command (which) already loads its module.
  expect(~isempty(strfind(which('interposer'), 'interposer.oct')), 'interposer.oct is not on the path');
  X = special_image(30, 23);
  D = round(1000 * abs(X));
  D(~isfinite(D)) = 0;
  for s = [1, 3, 5, 9]
    expect(same_bits(fillVoids(X, s), fill_reference(X, s)), 'fillVoids size %g', s);
    expect(same_bits(fillVoids(D, s), fill_reference(D, s)), 'fillVoids of integers, size %g', s);
    expect(same_bits(greyDilate(X, s), dilate_reference(X, s)), 'greyDilate size %g', s);
  end
  expect_error(@fillVoids, {X}, 'fillVoids:usage', ' usage: A=fillVoids( I, size)');
end
