function run_octave_test(name)
%RUN_OCTAVE_TEST Run the test function NAME and end Octave with its verdict.
%   Exit code 0 when NAME returns, 1 when it raises an error (the first
%   failed expectation), so that ctest needs nothing but the exit code.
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
    feval(name);
    printf('%s: passed\n', name);
  catch err
    fprintf(2, '%s: FAILED\n%s\n', name, err.message);
    for s = err.stack'
      fprintf(2, '  at %s line %d\n', s.name, s.line);
    end
    exit(1);
  end
  exit(0);
end
