function memory_limit_test()
%MEMORY_LIMIT_TEST Large calls under an address-space limit a little above
%   the process's size just before each call (prlimit on this process, the
%   soft limit only, lifted again after the call): every call ends at once,
%   with its result (the bits of the call without the limit), with
%   <cmd>:outOfMemory, or with the host's own refusal to create A.  None
%   may fall back to a computation of a higher order of cost: the first,
%   done that way, takes 8e13 additions (hours), and the ctest timeout
%   would end the test.  With MATX_LONG set, at seven margins from 300 MB
%   down to 25 MB; else at two of them.  Skipped where prlimit is missing.
  [st, ~] = system('command -v prlimit');
  if st ~= 0
    expect(~strcmp(getenv('CI'), 'true'), 'CI=true: prlimit (util-linux) is needed');
    error('test:skipped', 'prlimit (util-linux) is not installed');
  end
  I = rand(3000);
  D = round(1000 * I);                      % whole numbers: the exact shortcut
  calls = {'fillVoids', I, 6001; 'fillVoids', D, 101; 'fillVoids', I, 3; ...
           'greyDilate', I, 101};
  margins_mb = [300 200 150 100 75 50 25];
  if isempty(getenv('MATX_LONG'))
    margins_mb = [150 25];
  end
  for k = 1:rows(calls)
    [cmd, X, s] = calls{k, :};
    f = str2func(cmd);
    want = f(X, s);
    for mb = margins_mb
      limit_address_space(mb);
      try
        A = f(X, s);
        outcome = '';
      catch err
        outcome = err;
      end
      limit_address_space([]);
      what = sprintf('%s(rand(3000)%s, %d) with %d MB to spare', cmd, ...
                     merge(X(1) == I(1), '', ' * 1000'), s, mb);
      if isempty(outcome)
        expect(same_bits(A, want), '%s: the result differs', what);
        printf('%s: the result\n', what);
      else
        printf('%s: %s %s\n', what, outcome.identifier, outcome.message);
        ours = strcmp(outcome.identifier, [cmd ':outOfMemory']);
        % The host's refusals: its MEX layer creating A, or Octave's own
        % allocations around the call.
        hosts = strcmp(outcome.identifier, 'Octave:bad-alloc') || ...
                (isempty(outcome.identifier) && ...
                 ~isempty(strfind(outcome.message, 'failed to allocate')));
        expect(ours || hosts, '%s: unexpected error %s: %s', what, ...
               outcome.identifier, outcome.message);
      end
      clear A
    end
  end
end
