function check_entry_contract(f, usage)
%CHECK_ENTRY_CONTRACT What both commands promise about their arguments, their
%   errors, the shape and class of A and the pages of an N-D image.
%   F is the command's handle, USAGE its usage text.
  cmd = func2str(f);
  I = magic(9) - 20;
  I(3, 4) = NaN;

  % -- refusals: identifier and message, in the order the checks run -------
  image_type = 'Image input must be a double real matrix';
  size_type = 'Size must be a non-empty numeric, logical or char value';
  too_large = 'Image input is too large: each page must have fewer than 2^31 elements';
  refusals = {
    {},                      'usage',     usage
    {I},                     'usage',     usage
    {I, 3, 1},               'usage',     usage
    {single(I), 3},          'imageType', image_type
    {int32(I), 3},           'imageType', image_type
    {I > 0, 3},              'imageType', image_type
    {'abc', 3},              'imageType', image_type
    {complex(I, 1), 3},      'imageType', image_type
    {sparse(I), 3},          'sparse',    'Image input must be a full matrix, not sparse'
    {sparse(I > 0), 3},      'imageType', image_type
    {1:2^31, 3},             'tooLarge',  too_large    % a range: no storage
    {1:2^32 + 1, {}},        'tooLarge',  too_large    % before the size
    {{I}, 3},                'imageType', image_type
    {I, {3}},                'sizeType',  size_type
    {I, struct('s', 3)},     'sizeType',  size_type
    {I, []},                 'sizeType',  size_type
    {I, zeros(0, 3)},        'sizeType',  size_type
    {I, @sin},               'sizeType',  size_type
    {I, ''},                 'sizeType',  size_type
    {'abc', {}},             'imageType', image_type   % image checked first
    {I, 3, {}},              'usage',     usage        % count checked first
  };
  for r = 1:size(refusals, 1)
    expect_error(f, refusals{r, 1}, [cmd ':' refusals{r, 2}], refusals{r, 3});
  end

  % -- size: only its first element as a double; never refused otherwise ---
  A3 = f(I, 3);
  same = {3, 2.5, [3 100; 7 8], int32(3), uint8(3), single(3), char(3), ...
          complex(3, 9), sparse(3)};
  for s = 1:numel(same)
    expect(same_bits(f(I, same{s}), A3), '%s: size of class %s differs from 3', ...
           cmd, class(same{s}));
  end
  expect(same_bits(f(I, true), f(I, 1)), '%s: size true differs from 1', cmd);

  % -- A: real double of I's dimensions; I unchanged; ans without output ---
  % Pages of at least 7 x 7, so that a window of side 3 computes something.
  % Empty ones of any dimensions too: no page, nothing refused.
  shapes = {[0 0], [3 0], [0 4], [0 5], [1 1], [1 7], [7 1], [6 5], [3 0 2], ...
            [8 9 3], [7 8 2 2], [8 7 1 3], [0 2^31], [2^31 0], [2^16 2^15 0], ...
            [3 2^32 0]};
  for s = 1:numel(shapes)
    d = shapes{s};
    X = special_image(d(1), d(2), d(3:end));
    keep = X * 1;                    % a copy with storage of its own
    A = f(X, 3);
    expect(isa(A, 'double') && isreal(A) && ~issparse(A), '%s: A not real double', cmd);
    expect(isequal(size(A), size(X)), '%s: A is %s for I of %s', cmd, ...
           mat2str(size(A)), mat2str(size(X)));
    expect(same_bits(X, keep), '%s: I changed by the call', cmd);
    % An N-D image is processed page by page, each M x N page on its own.
    P = X(:, :, :);
    for p = 1:size(P, 3)
      Ap = A(:, :, p);
      expect(same_bits(Ap(:, :), f(P(:, :, p), 3)), '%s: page %d of %s differs', ...
             cmd, p, mat2str(d));
    end
  end
  f(I, 3);                           % no output requested: A still goes to ans
  expect(same_bits(ans, A3), '%s: ans not set by a call without output', cmd);

  % -- help text from the .m beside the plug-in ------------------------------
  text = evalc(sprintf('help %s', cmd));
  expect(~isempty(strfind(text, sprintf('A = %s(I, size)', cmd))), ...
         '%s: help does not show the usage', cmd);
  expect(~isempty(strfind(text, [cmd ':sizeType'])), '%s: help lacks the errors', cmd);
  expect(~isempty(strfind(text, 'See also')), '%s: help lacks See also', cmd);
end
