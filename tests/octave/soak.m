function soak ()
%SOAK Thousands of calls of every command in one Octave process.
%   Every round calls each command on a few images of a few hundred pixels
%   with many kinds of size, and runs every refusal (checking its
%   identifier).  Each result must keep the bits of the first round's, and
%   resident memory (VmRSS) must stop growing once the rounds are warm: a
%   plug-in that leaked a view, a page's views or its scratch on any path
%   would show here.  The images have many columns and many pages because a
%   view's column table grows with the columns and every page makes views.
%
%   SOAK_ROUNDS in the environment sets the number of rounds (default 300).
  rounds = str2double (getenv ('SOAK_ROUNDS'));
  if (isnan (rounds))
    rounds = 300;
  end
  warm = max (1, round (rounds / 5));
  max_growth_kb = 4 * 1024;

  names = listed_commands ();
  cmds = cellfun (@str2func, names, 'UniformOutput', false);
  images = soak_images ();
  sizes = {3, 4, 2.5, 0.4, 1, 7, NaN, Inf, -3, 3e9, [5 1; 2 3], int32(3), ...
           single(2.5), true, 'a', 40000};

  first = cell (numel (cmds), numel (images), numel (sizes));
  calls = 0;
  rss_warm = 0;
  rss_peak = 0;
  t0 = tic ();
  for r = 1:rounds
    for c = 1:numel (cmds)
      for i = 1:numel (images)
        for s = 1:numel (sizes)
          A = cmds{c} (images{i}, sizes{s});
          calls += 1;
          if (r == 1)
            check_shape (A, images{i}, names{c}, i, s);
            first{c, i, s} = A;
          elseif (! same_bits (A, first{c, i, s}))
            error ('soak: round %d: %s on image %d with size %d differs from round 1', ...
                   r, names{c}, i, s);
          end
        end
      end
      % No output asked for: the result still lands in ans.
      cmds{c} (images{1}, sizes{1});
      calls += 1;
      if (! same_bits (ans, first{c, 1, 1}))
        error ('soak: round %d: %s without an output argument differs', r, names{c});
      end
      calls += run_refusals (cmds{c}, names{c}, images{1}, r);
    end
    if (r == warm)
      rss_warm = rss_kb ();
    elseif (r > warm)
      rss_peak = max (rss_peak, rss_kb ());
    end
  end
  seconds = toc (t0);
  growth = rss_peak - rss_warm;
  printf ('soak: %d calls in %d rounds, %.1f s; VmRSS %d kB after warm-up, peak %d kB after (%+d kB)\n', ...
          calls, rounds, seconds, rss_warm, rss_peak, growth);
  if (rounds > warm && growth >= max_growth_kb)
    error ('soak: resident memory grew by %d kB after warm-up (bound %d kB)', growth, max_growth_kb);
  end
end

function images = soak_images ()
  % A few hundred pixels each: a depth map with voids (integers), full
  % precision with every special value, a wide strip, a stack of many small
  % pages, and an empty page stack.
  rand ('seed', 7);
  depth = round (500 + 4500 * rand (18, 16));
  depth(rand (18, 16) < 0.15) = 0;
  full = randn (16, 17);
  full([3 40 77 101 150 200 222 260]) = [NaN, Inf, -Inf, -0, 0, -1e6, 1e308, realmin / 4];
  wide = round (100 * rand (3, 100)) - 10;
  pages = reshape (round (50 * rand (1, 300)), 2, 3, 50);
  images = {depth, full, wide, pages, zeros(4, 0, 3)};
end

function n = run_refusals (cmd, name, I, r)
  % Every argument the command must refuse, with the identifier it must give.
  cases = {
    {},                        'usage';
    {I},                       'usage';
    {I, 3, 1},                 'usage';
    {single(I), 3},            'imageType';
    {int32(I), 3},             'imageType';
    {I > 0, 3},                'imageType';
    {char(65 + mod(I, 26)), 3}, 'imageType';
    {complex(I, I), 3},        'imageType';
    {{I}, 3},                  'imageType';
    {sparse(I), 3},            'sparse';
    {1:2^31, 3},               'tooLarge';   % a range: no storage
    {1:2^32, {}},              'tooLarge';
    {I, {3}},                  'sizeType';
    {I, struct('s', 3)},       'sizeType';
    {I, []},                   'sizeType';
    {I, zeros(1, 0)},          'sizeType';
    {I, @sin},                 'sizeType';
  };
  for k = 1:rows (cases)
    args = cases{k, 1};
    want = [name ':' cases{k, 2}];
    try
      cmd (args{:});
      got = '(no error)';
    catch err
      got = err.identifier;
    end
    if (! strcmp (got, want))
      error ('soak: round %d: refusal %d of %s ended with %s, not %s', r, k, name, got, want);
    end
  end
  n = rows (cases);
end

function check_shape (A, I, name, i, s)
  if (! (isa (A, 'double') && isreal (A) && ! issparse (A) && isequal (size (A), size (I))))
    error ('soak: %s on image %d with size %d: the result is not a real double of the image''s size', ...
           name, i, s);
  end
end

function same = same_bits (a, b)
  same = isequal (size (a), size (b)) && isa (a, 'double') && isreal (a) ...
         && isequal (typecast (a(:), 'uint64'), typecast (b(:), 'uint64'));
end

function kb = rss_kb ()
  fid = fopen ('/proc/self/status', 'r');
  if (fid < 0)
    kb = 0;
    return;
  end
  text = fread (fid, Inf, 'char=>char')';
  fclose (fid);
  tok = regexp (text, 'VmRSS:\s*(\d+)', 'tokens', 'once');
  kb = str2double (tok{1});
end
