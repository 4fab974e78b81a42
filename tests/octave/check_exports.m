function check_exports(kind, files)
%CHECK_EXPORTS Fail unless each module in the cell array FILES, of KIND (mex
%   or oct), exports only its entry: tests/check_exports.cmake, run with
%   the cmake and nm of the environment variables MATX_CMAKE and MATX_NM
%   (ctest sets them).  On Linux only, where that script reads nm's output.
  if ~isunix() || ismac()
    return;
  end
  cmake = getenv('MATX_CMAKE');
  nm = getenv('MATX_NM');
  expect(~isempty(cmake) && ~isempty(nm), 'MATX_CMAKE or MATX_NM is not set');
  script = fullfile(fileparts(fileparts(mfilename('fullpath'))), 'check_exports.cmake');
  [status, text] = system(sprintf('"%s" -DNM="%s" -DKIND=%s "-DPLUGIN=%s" -P "%s"', cmake, nm, ...
                                  kind, strjoin(files, ';'), script));
  expect(status == 0, 'exports of %s:\n%s', strjoin(files, ', '), text);
end
