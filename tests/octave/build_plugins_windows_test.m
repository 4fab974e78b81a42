function build_plugins_windows_test()
%BUILD_PLUGINS_WINDOWS_TEST What build_plugins asks of Octave's compiler on
%   Windows, where no Octave runs here: with ispc answering build_plugins as
%   there, and mkoctfile replaced by a recorder (which writes down its
%   arguments, CFLAGS and CXXFLAGS, and the module-definition files named,
%   as they stand at the call), every command's MEX file must link with
%   --exclude-all-symbols and a file exporting mexFunction alone, its native
%   module with one exporting G<name> alone, neither with a Unix export
%   list; every compile must carry the bit flags of sources.txt; and the
%   files must be gone afterwards.  Needs MATX_SOURCE_DIR and MATX_COMMANDS.
  root = getenv('MATX_SOURCE_DIR');
  expect(~isempty(root), 'MATX_SOURCE_DIR is not set');
  work = tempname();
  cleanup = onCleanup(@() remove_folder(work));
  stubs = fullfile(work, 'windows');
  mkdir(stubs);
  log = fullfile(work, 'calls.txt');
  % Only build_plugins is told it runs on Windows (Octave's own functions,
  % copyfile among them, ask too).
  write_stub(stubs, 'ispc', ['s = dbstack(''-completenames'');' ...
             ' r = numel(s) > 1 && ~isempty(strfind(s(2).file, ''build_plugins.m''));']);
  write_stub(stubs, 'mkoctfile', sprintf('record_call(''%s'', varargin);', log));
  write_record(stubs);

  warning('off', 'Octave:shadowed-function', 'local');
  addpath(root);
  addpath(stubs);                    % in front of Octave's own
  path_cleanup = onCleanup(@() rmpath(stubs));
  out = fullfile(work, 'out');
  build_plugins(out);
  clear path_cleanup;

  calls = regexp(fileread(log), '\n', 'split');
  calls = calls(~cellfun(@isempty, calls));
  links = {};
  for k = 1:numel(calls)
    args = strsplit(calls{k}, "\t");
    if any(strcmp(args, '-c'))
      expect(~isempty(strfind(calls{k}, 'CFLAGS=-O3 -DNDEBUG -ffp-contract=off')) && ...
             ~isempty(strfind(calls{k}, 'CXXFLAGS=-O3 -DNDEBUG -ffp-contract=off')), ...
             'a compile without the bit flags: %s', calls{k});
    else
      links{end + 1} = args;
    end
  end
  names = listed_commands();
  expect(numel(links) == 2 * numel(names), '%d links for %d commands:\n%s', ...
         numel(links), numel(names), strjoin(calls, "\n"));
  for k = 1:numel(names)
    check_link(links{2 * k - 1}, fullfile(out, [names{k} '.mex']), 'mexFunction');
    check_link(links{2 * k}, fullfile(out, [names{k} '.oct']), ['G' names{k}]);
  end
end

function check_link(args, module, symbol)
  call = strjoin(args, ' ');
  o = find(strcmp(args, '-o'));
  expect(numel(o) == 1 && strcmp(args{o + 1}, module), 'expected the link of %s: %s', module, call);
  expect(strcmp(args{1}, '--mex') == strcmp(module(end-3:end), '.mex'), ...
         '%s linked as the wrong kind: %s', module, call);
  expect(any(strcmp(args, '-Wl,--exclude-all-symbols')), '%s without --exclude-all-symbols: %s', ...
         module, call);
  expect(isempty(strfind(call, 'version-script')) && isempty(strfind(call, 'exported_symbols')), ...
         '%s with a Unix export list: %s', module, call);
  defs = args(~cellfun(@isempty, regexp(args, '^def=')));
  expect(numel(defs) == 1, '%s names %d module-definition files: %s', module, numel(defs), call);
  [file, text] = strtok(defs{1}(5:end), '=');
  expect(strcmp(text(2:end), sprintf('EXPORTS|    %s|', symbol)), ...
         '%s: %s holds "%s", not the export of %s alone', module, file, text(2:end), symbol);
  expect(~exist(file, 'file'), '%s: %s left behind', module, file);
end

function write_stub(folder, name, body)
  fid = fopen(fullfile(folder, [name '.m']), 'w');
  fprintf(fid, 'function r = %s(varargin)\n  %s\nend\n', name, body);
  fclose(fid);
end

% record_call(log, args): one line per call, the arguments separated by
% tabs, then CFLAGS=... and CXXFLAGS=..., then for each -Wl,<file>.def
% argument "def=<file>=<its text>", the text's line ends as "|".
function write_record(folder)
  fid = fopen(fullfile(folder, 'record_call.m'), 'w');
  fprintf(fid, '%s\n', ...
    'function record_call(log, args)', ...
    '  line = strjoin([args, {[''CFLAGS='' getenv(''CFLAGS'')], [''CXXFLAGS='' getenv(''CXXFLAGS'')]}], "\t");', ...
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
