function expect_error(f, args, id, text)
%EXPECT_ERROR Expect f(args{:}) to fail with identifier ID and message TEXT.
%   Octave shows a plug-in's error as "<command>: <text>", so the message
%   expected is the command's name, a colon and a space, then TEXT exactly.
  cmd = func2str(f);
  try
    f(args{:});
  catch err
    expect(strcmp(err.identifier, id), '%s: identifier "%s", expected "%s"', ...
           cmd, err.identifier, id);
    want = [cmd ': ' text];
    expect(strcmp(err.message, want), '%s: message "%s", expected "%s"', ...
           cmd, err.message, want);
    return;
  end
  error('test:failed', '%s: no error, expected %s', cmd, id);
end
