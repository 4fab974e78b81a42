function run_octave_test(name)
%RUN_OCTAVE_TEST Run the test function NAME (or each of a cell array of
%   names in turn) and end Octave with its verdict.
%   Exit code 0 when NAME returns, 1 when it raises an error (the first
%   failed expectation), so that ctest needs nothing but the exit code; 77
%   (ctest's SKIP_RETURN_CODE: skipped) when it raises 'test:skipped', as a
%   test does that cannot run here.
%   With MATX_KIND set (mex or oct), every command must first be found as
%   modules of that kind: a suite run for one kind tests that kind.
  try
    kind = getenv('MATX_KIND');
    if ~isempty(kind)
      for cmd = listed_commands()
        [~, ~, ext] = fileparts(which(cmd{1}));
        expect(strcmp(ext, ['.' kind]), '%s is %s, not the .%s', cmd{1}, which(cmd{1}), kind);
      end
    end
    for t = cellstr(name)
      feval(t{1});
      printf('%s: passed\n', t{1});
    end
  catch err
    if strcmp(err.identifier, 'test:skipped')
      printf('%s: SKIPPED: %s\n', strjoin(cellstr(name), ', '), err.message);
      exit(77);
    end
    fprintf(2, '%s: FAILED\n%s\n', strjoin(cellstr(name), ', '), err.message);
    for s = err.stack'
      fprintf(2, '  at %s line %d\n', s.name, s.line);
    end
    exit(1);
  end
  exit(0);
end
