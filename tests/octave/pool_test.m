function pool_test()
%POOL_TEST A stack of frames spread over worker processes with the parallel
%   package's parcellfun and pararrayfun gives the bits of one call on the
%   whole stack.  The commands are named inside the anonymous functions:
%   Octave 7 crashes at exit after its workers called a compiled function
%   through a handle held in a variable.
  if isempty(pkg('list', 'parallel'))
    % CI installs it (Debian: octave-parallel); elsewhere the test is skipped.
    expect(~strcmp(getenv('CI'), 'true'), 'CI=true: the parallel package is needed');
    error('test:skipped', 'the parallel package is not installed');
  end
  pkg('load', 'parallel');
  S = special_image(40, 50, 12);
  frames = num2cell(S, [1 2]);
  workers = 4;

  A = parcellfun(workers, @(F) fillVoids(F, 5), frames(:), ...
                 'UniformOutput', false, 'VerboseLevel', 0);
  expect(same_bits(cat(3, A{:}), fillVoids(S, 5)), 'fillVoids over parcellfun differs');

  D = parcellfun(workers, @(F) greyDilate(F, 3), frames(:), ...
                 'UniformOutput', false, 'VerboseLevel', 0);
  expect(same_bits(cat(3, D{:}), greyDilate(S, 3)), 'greyDilate over parcellfun differs');

  P = pararrayfun(workers, @(k) fillVoids(S(:, :, k), 4), 1:size(S, 3), ...
                  'UniformOutput', false, 'VerboseLevel', 0);
  expect(same_bits(cat(3, P{:}), fillVoids(S, 4)), 'fillVoids over pararrayfun differs');
end
