function build_plugins_test()
%BUILD_PLUGINS_TEST build_plugins compiles both plug-ins into a fresh folder,
%   and the plug-ins found there work and show their help.  Needs the
%   environment variable MATX_SOURCE_DIR (the project's root).
  root = getenv('MATX_SOURCE_DIR');
  expect(~isempty(root), 'MATX_SOURCE_DIR is not set');
  out = tempname();
  cleanup = onCleanup(@() remove_folder(out));
  addpath(root);
  build_plugins(out);
  addpath(out);                      % in front of any other copy
  for name = {'fillVoids', 'greyDilate'}
    found = which(name{1});
    expect(strcmp(found, fullfile(out, [name{1} '.' mexext()])), ...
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

function remove_folder(folder)
  confirm_recursive_rmdir(false, 'local');
  if exist(folder, 'dir')
    rmdir(folder, 's');
  end
end
