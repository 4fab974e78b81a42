function build_plugins(outdir)
%BUILD_PLUGINS Compile the fillVoids and greyDilate plug-ins with mex.
%   build_plugins compiles both plug-ins into the folder build beside this
%   script; build_plugins(outdir) compiles them into outdir (made if it does
%   not exist).  Each plug-in's help file is copied next to it, so that
%   `help fillVoids` and `help greyDilate` work once outdir is on the path.
%
%   The same script runs in MATLAB and in GNU Octave.  In Octave, mex is
%   `mkoctfile --mex`; on Linux the plug-in is linked with the version
%   script cmake/mexFunction.map so that mexFunction is its only export.
%   MATLAB's mex applies its own export map.  Both are compiled optimised and
%   with -ffp-contract=off (GCC and Clang): results are defined by separate
%   roundings of each multiply and add, never a fused multiply-add.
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

  % The matrix-view library and the shared entry-point code go into both.
  shared = {fullfile('matx', 'matx_views.c'), fullfile('matx', 'matx_reduce.c'), ...
            fullfile('matx', 'matx_elementwise.c'), fullfile('plugin', 'plugin_args.c')};
  plugins = {'fillVoids',  {fullfile('fillVoids', 'fillVoids.c'), ...
                            fullfile('fillVoids', 'fill_positive_mean.c')};
             'greyDilate', {fullfile('greyDilate', 'greyDilate.c'), ...
                            fullfile('greyDilate', 'max_filter.c')}};

  for p = 1:size(plugins, 1)
    name = plugins{p, 1};
    sources = cellfun(@(f) fullfile(root, f), [plugins{p, 2}, shared], ...
                      'UniformOutput', false);
    flags = {['-I' root]};
    if in_octave
      flags = [flags, {'-O3', '-ffp-contract=off', '-o', fullfile(outdir, [name '.' mexext()])}];
      if isunix() && ~ismac()
        map = fullfile(root, 'cmake', 'mexFunction.map');
        flags = [flags, {['-Wl,--version-script=' map]}];
      end
    else
      flags = [flags, {'-O', '-outdir', outdir, '-output', name}];
      if ~ispc()
        flags = [flags, {'CFLAGS=$CFLAGS -ffp-contract=off'}];
      end
    end
    fprintf('build_plugins: %s -> %s\n', name, outdir);
    mex(flags{:}, sources{:});

    help_file = fullfile(root, name, [name '.m']);
    target = fullfile(outdir, [name '.m']);
    if ~strcmp(help_file, target)
      copyfile(help_file, target);
    end
  end
end
