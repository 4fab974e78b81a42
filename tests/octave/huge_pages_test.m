function huge_pages_test()
%HUGE_PAGES_TEST A large A on transparent huge pages, with the bits of A
%   computed tile by tile over small pages.  The native module's A is the
%   memory the command advised: a mapping carrying the advice ("hg" in
%   /proc/self/smaps) of A's size appears with A and goes with it.  Octave's
%   MEX layer copies a MEX file's A into an array of its own, so with the
%   MEX plug-ins only the bits are checked here and the test reports itself
%   skipped (the MEX adapter's advice is tested with the project's test
%   host).  Skipped where Linux has no transparent huge pages or they are
%   `never`.
  why = unseen();
  if ~isempty(why)
    skip(why);
  end
  n = 2100;                                % above 32 MiB: always fresh pages
  rand('state', 3);
  I = round(500 + 4500 * rand(n));
  I(rand(n) < 0.1) = 0;
  bytes = 8 * n * n;
  [~, ~, ext] = fileparts(which('fillVoids'));
  native = strcmp(ext, '.oct');
  calls = {@(X) fillVoids(X, 3), 1; @(X) greyDilate(X, 3), 3};
  for k = 1:rows(calls)
    f = calls{k, 1};
    name = func2str(f);
    before = advised_like(bytes);
    A = f(I);
    with_a = advised_like(bytes);
    expect(same_bits(A, tiled_call(f, I, [256 256], calls{k, 2})), ...
           '%s on huge pages differs from the tiled call', name);
    clear A;
    if native
      expect(with_a == before + 1, ...
             '%s: A must lie in a mapping advised to huge pages (%d such before, %d with A)', ...
             name, before, with_a);
      expect(advised_like(bytes) == before, '%s: the advised mapping must go with A', name);
    end
  end
  if ~native
    skip('the MEX layer copies A: the advice on the MEX output is not visible from Octave');
  end
end

% Why the advice cannot be seen here, or '' where it can.
function why = unseen()
  why = '';
  f = '/sys/kernel/mm/transparent_hugepage/enabled';
  if ~exist(f, 'file')
    why = 'no transparent huge pages on this system';
  elseif ~isempty(strfind(fileread(f), '[never]'))
    why = 'transparent huge pages are `never` here';
  end
end

% Mappings carrying the advice whose size is that of a block of `bytes`
% without its partial first and last pages.
function count = advised_like(bytes)
  count = 0;
  size = -1;
  for l = strsplit(fileread('/proc/self/smaps'), "\n")
    range = regexp(l{1}, '^([0-9a-f]+)-([0-9a-f]+) ', 'tokens', 'once');
    if ~isempty(range)
      size = hex2dec(range{2}) - hex2dec(range{1});
    elseif strncmp(l{1}, 'VmFlags:', 8) && ~isempty(strfind([l{1} ' '], ' hg ')) ...
           && size <= bytes && size >= bytes - 2 * 65536
      count = count + 1;
    end
  end
end

function skip(why)
  error('test:skipped', '%s', why);
end
