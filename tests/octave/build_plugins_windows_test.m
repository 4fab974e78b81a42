function build_plugins_windows_test()
%BUILD_PLUGINS_WINDOWS_TEST What build_plugins asks of Octave's compilers on
%   Windows, where no Octave runs here: with ispc and isunix answering it as
%   there, and mex and mkoctfile replaced by recorders (each writes down its
%   arguments and the module-definition files they name, as they stand at
%   the call), every command's MEX file must link with
%   --exclude-all-symbols and a file exporting mexFunction alone, its native
%   module with one exporting G<name> alone, both with the bit flags of
%   sources.txt and without the Linux version script; and the files must be
%   gone afterwards.  Needs MATX_SOURCE_DIR and MATX_COMMANDS.
  root = getenv('MATX_SOURCE_DIR');
  expect(~isempty(root), 'MATX_SOURCE_DIR is not set');
  work = tempname();
  cleanup = onCleanup(@() remove_folder(work));
  stubs = fullfile(work, 'windows');
  mkdir(stubs);
  log = fullfile(work, 'calls.txt');
  % Only build_plugins is told it runs on Windows (Octave's own functions,
  % copyfile among them, ask too).
  caller = 's = dbstack(); r = numel(s) > 1 && strcmp(s(2).name, ''build_plugins'');';
  write_stub(stubs, 'ispc', caller);
  write_stub(stubs, 'isunix', [caller ' r = ~r;']);
  recorder = sprintf('record_call(''%s'', ''%%s'', varargin);', log);
  write_stub(stubs, 'mex', sprintf(recorder, 'mex'));
  write_stub(stubs, 'mkoctfile', sprintf(recorder, 'mkoctfile'));
  write_record(stubs);

  warning('off', 'Octave:shadowed-function', 'local');
  addpath(root);
  addpath(stubs);                    % in front of Octave's own
  path_cleanup = onCleanup(@() rmpath(stubs));
  build_plugins(fullfile(work, 'out'));
  clear path_cleanup;

  calls = regexp(fileread(log), '\n', 'split');
  calls = calls(~cellfun(@isempty, calls));
  names = listed_commands();
  expect(numel(calls) == 2 * numel(names), '%d compiler calls for %d commands:\n%s', ...
         numel(calls), numel(names), strjoin(calls, "\n"));
  for k = 1:numel(names)
    check_call(calls{2 * k - 1}, 'mex', 'mexFunction');
    check_call(calls{2 * k}, 'mkoctfile', ['G' names{k}]);
  end
end

function check_call(call, tool, symbol)
  args = strsplit(call, "\t");
  expect(strcmp(args{1}, tool), 'expected %s, got: %s', tool, call);
  expect(any(strcmp(args, '-Wl,--exclude-all-symbols')), '%s without --exclude-all-symbols: %s', ...
         tool, call);
  expect(any(strcmp(args, '-ffp-contract=off')), '%s without the bit flags: %s', tool, call);
  expect(isempty(strfind(call, 'version-script')), '%s with the Linux version script: %s', ...
         tool, call);
  defs = args(~cellfun(@isempty, regexp(args, '^def=')));
  expect(numel(defs) == 1, '%s names %d module-definition files: %s', tool, numel(defs), call);
  [file, text] = strtok(defs{1}(5:end), '=');
  expect(strcmp(text(2:end), sprintf('EXPORTS|    %s|', symbol)), ...
         '%s: %s holds "%s", not the export of %s alone', tool, file, text(2:end), symbol);
  expect(~exist(file, 'file'), '%s: %s left behind', tool, file);
end

function write_stub(folder, name, body)
  fid = fopen(fullfile(folder, [name '.m']), 'w');
  fprintf(fid, 'function r = %s(varargin)\n  %s\nend\n', name, body);
  fclose(fid);
end

% record_call(log, tool, args): one line per call, the arguments separated by
% tabs, then for each -Wl,<file>.def argument "def=<file>=<its text>", the
% text's line ends as "|".
function write_record(folder)
  fid = fopen(fullfile(folder, 'record_call.m'), 'w');
  fprintf(fid, '%s\n', ...
    'function record_call(log, tool, args)', ...
    '  line = strjoin([{tool}, args], "\t");', ...
    '  for k = 1:numel(args)', ...
    '    m = regexp(args{k}, ''^-Wl,(.*\.def)$'', ''tokens'', ''once'');', ...
    '    if ~isempty(m)', ...
    '      text = strrep(fileread(m{1}), "\n", ''|'');', ...
    '      line = [line, "\t", ''def='', m{1}, ''='', text];', ...
    '    end', ...
    '  end', ...
    '  fid = fopen(log, ''a'');', ...
    '  fprintf(fid, ''%s\n'', line);', ...
    '  fclose(fid);', ...
    'end');
  fclose(fid);
end
