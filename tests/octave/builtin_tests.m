function builtin_tests()
%BUILTIN_TESTS The %!test, %!assert and %!error blocks of the help files,
%   run by Octave's test on the commands the path finds (the help file
%   beside the compiled command), as `test fillVoids` runs them.
  for cmd = listed_commands()
    [passed, count] = test(cmd{1}, 'quiet');
    expect(count > 0, '%s: no built-in tests found', cmd{1});
    expect(passed == count, '%s: %d of %d built-in tests failed', cmd{1}, ...
           count - passed, count);
  end
end
