function build_plugins(outdir)
%BUILD_PLUGINS Compile the plug-ins of the commands with mex.
%   build_plugins compiles the plug-ins of every command that sources.txt
%   lists (fillVoids and greyDilate) into the folder build beside this
%   script; build_plugins(outdir) compiles them into outdir (made if it does
%   not exist).  Each plug-in's help file is copied next to it, so that
%   `help fillVoids` and `help greyDilate` work once outdir is on the path.
%
%   The same script runs in MATLAB and in GNU Octave.  In Octave, mex is
%   `mkoctfile --mex`.  Octave also gets each command as an Octave-native
%   module (<name>.oct, built with mkoctfile), which it prefers to the .mex
%   in the same folder: the same computation without the MEX layer's copy of
%   the output.  Each module exports only what Octave looks up in it
%   (mexFunction, G<name>: cmake/exports.txt, on Linux, macOS and Windows);
%   MATLAB's mex applies its own export map.  The sources and the flags that
%   fix the bits (GCC and Clang; on Windows MinGW-w64's GCC, not MSVC) come
%   from sources.txt beside this script, the list
%   every build reads; both are compiled optimised, without debug
%   information.
%
%   Example:
%     build_plugins(tempname);   % compile into a fresh temporary folder

  root = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(outdir)
    outdir = fullfile(root, 'build');
  end
  if ~exist(outdir, 'dir')
    mkdir(outdir);
  end
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if in_octave
    % The objects (each source compiled once, for both kinds of both
    % commands) and the linker's export lists, for the time of the build;
    % release flags in place of mkoctfile's own (which carry -g).
    scratch = tempname();
    mkdir(scratch);
    remove_scratch = onCleanup(@() rmdir(scratch, 's'));
  end

  manifest = regexp(fileread(fullfile(root, 'sources.txt')), '\r?\n', 'split');
  bit_flags = source_list(manifest, 'flags');
  names = source_list(manifest, 'commands');
  for p = 1:numel(names)
    name = names{p};
    mex_sources = module_sources(root, manifest, name, 'mex');
    flags = {['-I' root]};
    fprintf('build_plugins: %s -> %s\n', name, outdir);
    if in_octave
      restore = release_flags(bit_flags);
      mex_objects = compiled(root, mex_sources, scratch);
      mex_flags = [export_flags(root, name, 'mex', scratch), ...
                   {'-o', fullfile(outdir, [name '.' mexext()])}];
      mkoctfile('--mex', mex_flags{:}, mex_objects{:});
      % The Octave-native module beside it, which Octave prefers.
      oct_objects = compiled(root, module_sources(root, manifest, name, 'oct'), scratch);
      oct_flags = [export_flags(root, name, 'oct', scratch), ...
                   {'-o', fullfile(outdir, [name '.oct'])}];
      mkoctfile(oct_flags{:}, oct_objects{:});
      clear restore;
    else
      flags = [flags, {'-O', '-outdir', outdir, '-output', name}];
      if ~ispc() || matlab_uses_mingw()
        flags = [flags, {['CFLAGS=$CFLAGS' sprintf(' %s', bit_flags{:})]}];
      end
      mex(flags{:}, mex_sources{:});
    end

    help_file = fullfile(root, name, [name '.m']);
    target = fullfile(outdir, [name '.m']);
    if ~strcmp(help_file, target)
      copyfile(help_file, target);
    end
  end
end

function objects = compiled(root, sources, dir)
% The object of each source in dir, compiled there unless an earlier module
% compiled it already: C for MEX files (the MEX headers), C++ as Octave's.
  objects = cell(size(sources));
  for k = 1:numel(sources)
    relative = strrep(sources{k}(numel(root) + 2:end), filesep, '_');
    objects{k} = fullfile(dir, [relative '.o']);
    if ~exist(objects{k}, 'file')
      [~, ~, ext] = fileparts(sources{k});
      if strcmp(ext, '.c')
        mkoctfile('--mex', ['-I' root], '-c', sources{k}, '-o', objects{k});
      else
        mkoctfile(['-I' root], '-c', sources{k}, '-o', objects{k});
      end
    end
  end
end

function restore = release_flags(bit_flags)
% CFLAGS and CXXFLAGS for mkoctfile: optimised, no assertions, no debug
% information, the flags that fix the bits; the caller's values come back
% when `restore` is cleared.
  flags = ['-O3 -DNDEBUG' sprintf(' %s', bit_flags{:})];
  old = {getenv('CFLAGS'), getenv('CXXFLAGS')};
  setenv('CFLAGS', flags);
  setenv('CXXFLAGS', flags);
  restore = onCleanup(@() restore_env({'CFLAGS', 'CXXFLAGS'}, old));
end

function restore_env(names, values)
  for k = 1:numel(names)
    if isempty(values{k})
      unsetenv(names{k});
    else
      setenv(names{k}, values{k});
    end
  end
end

function flags = export_flags(root, name, kind, dir)
% The linker flag that keeps every symbol of the module `name` of `kind`
% (mex, oct) local but the one Octave looks up (the rule in
% cmake/exports.txt), with the file it names written into dir; none where
% the linker is neither GNU's nor Apple's.  On Windows MinGW-w64's linker
% exports every global name of a DLL that names no export, and mkoctfile may
% ask for it outright (--export-all-symbols): --exclude-all-symbols
% overrides both and leaves what the module-definition file lists (a .def,
% by its suffix).
  rules = regexp(fileread(fullfile(root, 'cmake', 'exports.txt')), ...
                 ['(?m)^' kind ':[ \t]*(\S+)[ \t]*(\S*)'], 'tokens', 'once');
  if isempty(rules)
    error('build_plugins:exports', 'build_plugins: cmake/exports.txt has no rule "%s"', kind);
  end
  symbol = strrep(rules{1}, '<command>', name);
  file = fullfile(dir, sprintf('%s.%s.exports', name, kind));
  if ismac()
    text = sprintf('_%s\n', symbol);
    flags = {['-Wl,-exported_symbols_list,' file]};
  elseif ispc()
    file = fullfile(dir, sprintf('%s.%s.def', name, kind));
    text = sprintf('EXPORTS\n    %s\n', symbol);
    flags = {'-Wl,--exclude-all-symbols', ['-Wl,' file]};
  elseif isunix()
    text = sprintf('%s { global: %s; local: *; };\n', rules{2}, symbol);
    flags = {['-Wl,--version-script=' file]};
  else
    flags = {};
    return;
  end
  fid = fopen(file, 'w');
  fputs(fid, text);
  fclose(fid);
end

function yes = matlab_uses_mingw()
% Whether MATLAB on Windows compiles with MinGW-w64's GCC, which takes the
% flags of sources.txt (MSVC takes other flags).
  cc = mex.getCompilerConfigurations('C', 'Selected');
  yes = ~isempty(cc) && ~isempty(strfind(lower(cc(1).ShortName), 'mingw'));
end

function paths = module_sources(root, manifest, name, host)
% The sources of a module of command `name` for `host` (mex or oct), as
% sources.txt composes it, as full paths.
  files = [source_list(manifest, [name ' ' host]), source_list(manifest, [name ' command']), ...
           source_list(manifest, [name ' kernel']), source_list(manifest, 'library'), ...
           source_list(manifest, 'plugin'), source_list(manifest, ['plugin ' host])];
  paths = cellfun(@(f) fullfile(root, f), files, 'UniformOutput', false);
end

function items = source_list(manifest, name)
% The items of list `name` in the lines of sources.txt: every line
% `<name>: <items>`, items separated by spaces.
  items = {};
  for k = 1:numel(manifest)
    line = strtrim(manifest{k});
    colon = find(line == ':', 1);
    if isempty(line) || line(1) == '#' || isempty(colon)
      continue;
    end
    if strcmp(strtrim(line(1:colon-1)), name)
      items = [items, regexp(line(colon+1:end), '\S+', 'match')];
    end
  end
  if isempty(items)
    error('build_plugins:sources', 'build_plugins: sources.txt has no list "%s"', name);
  end
end
