function build_plugins(outdir)
%BUILD_PLUGINS Compile the plug-ins of the commands with mex.
%   build_plugins compiles the plug-ins of every command that sources.txt
%   lists (fillVoids and greyDilate) into the folder build beside this
%   script; build_plugins(outdir) compiles them into outdir (made if it does
%   not exist).  Each plug-in's help file is copied next to it, so that
%   `help fillVoids` and `help greyDilate` work once outdir is on the path.
%
%   The same script runs in MATLAB and in GNU Octave.  In Octave, mex is
%   `mkoctfile --mex`; on Linux the plug-in is linked with the version
%   script cmake/mexFunction.map so that mexFunction is its only export, on
%   Windows (Octave's MinGW-w64) with a module-definition file and
%   --exclude-all-symbols, which leave the native module G<name> alone too.
%   Octave also gets each command as an Octave-native module (<name>.oct,
%   built with mkoctfile), which it prefers to the .mex in the same folder:
%   the same computation without the MEX layer's copy of the output.
%   MATLAB's mex applies its own export map.  The sources and the flags that
%   fix the bits (GCC and Clang; on Windows MinGW-w64's GCC, not MSVC) come
%   from sources.txt beside this script,
%   the list every build reads; both are compiled optimised.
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

  manifest = regexp(fileread(fullfile(root, 'sources.txt')), '\r?\n', 'split');
  bit_flags = source_list(manifest, 'flags');
  names = source_list(manifest, 'commands');
  for p = 1:numel(names)
    name = names{p};
    mex_sources = module_sources(root, manifest, name, 'mex');
    flags = {['-I' root]};
    fprintf('build_plugins: %s -> %s\n', name, outdir);
    if in_octave
      flags = [flags, {'-O3'}, bit_flags];
      mex_flags = [flags, {'-o', fullfile(outdir, [name '.' mexext()])}];
      oct_flags = flags;
      if isunix() && ~ismac()
        map = fullfile(root, 'cmake', 'mexFunction.map');
        mex_flags = [mex_flags, {['-Wl,--version-script=' map]}];
      end
      if ispc()
        defs = {[tempname() '.def'], [tempname() '.def']};
        mex_flags = windows_exports(mex_flags, 'mexFunction', defs{1});
        oct_flags = windows_exports(oct_flags, ['G' name], defs{2});
      end
      mex(mex_flags{:}, mex_sources{:});
      % The Octave-native module beside it, which Octave prefers.
      oct_sources = module_sources(root, manifest, name, 'oct');
      mkoctfile(oct_flags{:}, '-o', fullfile(outdir, [name '.oct']), oct_sources{:});
      if ispc()
        delete(defs{:});
      end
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

function flags = windows_exports(flags, symbol, def)
% MinGW-w64's linker exports every global name of a DLL that names no
% export, and mkoctfile may ask for it outright (--export-all-symbols):
% --exclude-all-symbols overrides both and leaves what the module-definition
% file def, written here, lists: symbol alone.
  fid = fopen(def, 'w');
  fprintf(fid, 'EXPORTS\n    %s\n', symbol);
  fclose(fid);
  flags = [flags, {'-Wl,--exclude-all-symbols', ['-Wl,' def]}];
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
