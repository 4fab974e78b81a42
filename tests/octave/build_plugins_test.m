function build_plugins_test()
%BUILD_PLUGINS_TEST build_plugins compiles both kinds of every command into a
%   fresh folder (the MEX plug-ins and the Octave-native modules), each
%   exporting only its entry; then each kind found there works and shows its
%   help: the native modules first (which Octave prefers), then, with the
%   .oct files removed, the MEX plug-ins.  Needs the environment variables
%   MATX_SOURCE_DIR (the project's root), and those of check_exports.
  root = getenv('MATX_SOURCE_DIR');
  expect(~isempty(root), 'MATX_SOURCE_DIR is not set');
  out = tempname();
  cleanup = onCleanup(@() remove_folder(out));
  addpath(root);
  build_plugins(out);
  names = listed_commands();
  for kind = {'oct', mexext()}
    files = cellfun(@(n) fullfile(out, [n '.' kind{1}]), names, 'UniformOutput', false);
    for f = files
      expect(isfile(f{1}), '%s not built', f{1});
    end
    check_exports(merge(strcmp(kind{1}, 'oct'), 'oct', 'mex'), files);
  end
  addpath(out);                      % in front of any other copy
  for kind = {'oct', mexext()}
    for name = names
      found = which(name{1});
      expect(strcmp(found, fullfile(out, [name{1} '.' kind{1}])), ...
             '%s found at %s, not in %s', name{1}, found, out);
      text = evalc(['help ' name{1}]);
      expect(~isempty(strfind(text, 'See also')), '%s: no help in %s', name{1}, out);
    end
    A = fillVoids([3 0 0; 0 6 0; 0 0 -1], 3);
    expect(same_bits(A, [4.5 4.5 6; 4.5 4.5 6; 6 6 6]), 'fillVoids.%s from %s: %s', ...
           kind{1}, out, mat2str(A));
    I = special_image(10, 10);
    expect(same_bits(greyDilate(I, 3), dilate_reference(I, 3)), 'greyDilate.%s from %s', ...
           kind{1}, out);
    expect_error(@greyDilate, {I}, 'greyDilate:usage', ' usage: A=greyDilate(I,size)');
    % The MEX plug-ins next: the native modules out of the way.
    clear(names{:});
    for name = names
      delete(fullfile(out, [name{1} '.oct']));
    end
    rehash();
  end
end
