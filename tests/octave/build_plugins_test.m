function build_plugins_test()
%BUILD_PLUGINS_TEST build_plugins compiles both kinds of every command into a
%   fresh folder (the MEX plug-ins and the Octave-native modules), and the
%   kind under test found there works and shows its help.  Needs the
%   environment variables MATX_SOURCE_DIR (the project's root) and MATX_KIND
%   (mex or oct: the other kind's files are removed before the calls).
  root = getenv('MATX_SOURCE_DIR');
  kind = getenv('MATX_KIND');
  expect(~isempty(root), 'MATX_SOURCE_DIR is not set');
  expect(any(strcmp(kind, {'mex', 'oct'})), 'MATX_KIND is "%s", not mex or oct', kind);
  out = tempname();
  cleanup = onCleanup(@() remove_folder(out));
  addpath(root);
  build_plugins(out);
  names = listed_commands();
  for name = names
    for ext = {mexext(), 'oct'}
      file = fullfile(out, [name{1} '.' ext{1}]);
      expect(isfile(file), '%s not built', file);
    end
    if strcmp(kind, 'mex')
      delete(fullfile(out, [name{1} '.oct']));
    end
  end
  addpath(out);                      % in front of any other copy
  for name = names
    found = which(name{1});
    expect(strcmp(found, fullfile(out, [name{1} '.' kind])), ...
           '%s found at %s, not in %s', name{1}, found, out);
    text = evalc(['help ' name{1}]);
    expect(~isempty(strfind(text, 'See also')), '%s: no help in %s', name{1}, out);
  end
  A = fillVoids([3 0 0; 0 6 0; 0 0 -1], 3);
  expect(same_bits(A, [4.5 4.5 6; 4.5 4.5 6; 6 6 6]), 'fillVoids from %s: %s', ...
         out, mat2str(A));
  I = special_image(10, 10);
  expect(same_bits(greyDilate(I, 3), dilate_reference(I, 3)), 'greyDilate from %s', out);
  expect_error(@greyDilate, {I}, 'greyDilate:usage', ' usage: A=greyDilate(I,size)');
end
