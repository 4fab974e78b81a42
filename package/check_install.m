function check_install(tarball, prefix, kind)
%CHECK_INSTALL  Installs the matxfilt package tarball into the folder prefix
%   (its own package lists there, so the user's packages are not touched),
%   loads it, calls both commands and their help from there, and runs the
%   help files' built-in tests with `pkg test matxfilt`.  Both kinds of
%   module must be installed; KIND ('oct' or 'mex') is the one checked: for
%   'mex' the installed .oct files are removed first.  Ends Octave with
%   exit code 1 on the first failure.
try
    run_checks(tarball, prefix, kind);
catch err
    fprintf(2, 'package check failed: %s\n', err.message);
    exit(1);
end
disp('package check passed');
end

function run_checks(tarball, prefix, kind)
pkg('prefix', fullfile(prefix, 'share'), fullfile(prefix, 'lib'));
pkg('local_list', fullfile(prefix, 'octave_packages'));
pkg('global_list', fullfile(prefix, 'octave_packages_global'));
pkg('install', '-local', '-nodeps', tarball);
pkg('load', 'matxfilt');

for cmd = {'fillVoids', 'greyDilate'}
    where = which(cmd{1});
    [folder, name, ext] = fileparts(where);
    expect(strcmp(ext, '.oct'), sprintf('%s is %s, not the native module', cmd{1}, where));
    expect(isfile(fullfile(folder, [name '.mex'])), ...
           sprintf('%s.mex is not installed beside %s', name, where));
    if strcmp(kind, 'mex')
        delete(where);
    end
end
rehash();
clear('fillVoids', 'greyDilate');
for cmd = {'fillVoids', 'greyDilate'}
    where = which(cmd{1});
    expect(strncmp(where, prefix, numel(prefix)), ...
           sprintf('%s comes from %s, not from the package', cmd{1}, where));
    [~, ~, ext] = fileparts(where);
    expect(strcmp(ext, ['.' kind]), sprintf('%s is %s, not the .%s', cmd{1}, where, kind));
    expect(exist(cmd{1}) == 3, sprintf('%s is not the installed plug-in', cmd{1}));
end

A = fillVoids([3 0 0; 0 6 0; 0 0 -1], 3);
expect(isequal(A, [4.5 4.5 6; 4.5 4.5 6; 6 6 6]), 'fillVoids gives the wrong result');

I = reshape(1:100, 10, 10);
D = greyDilate(I, 3);
E = zeros(10);
for i = 4:7
    for j = 4:7
        E(i, j) = max(max(I(i - 1:i + 1, j - 1:j + 1)));
    end
end
expect(isequal(D, E), 'greyDilate gives the wrong result');

try
    fillVoids(1);
    expect(false, 'fillVoids(1) did not fail');
catch err
    expect(strcmp(err.identifier, 'fillVoids:usage'), ...
           sprintf('fillVoids(1) failed with "%s"', err.identifier));
end

for cmd = {'fillVoids', 'greyDilate', 'matxfilt_frames', 'matxfilt_tiles', 'matxfilt_part'}
    expect(strncmp(which(cmd{1}), prefix, numel(prefix)), ...
           sprintf('%s comes from %s, not from the package', cmd{1}, which(cmd{1})));
    text = help(cmd{1});
    expect(~isempty(strfind(text, cmd{1})) && numel(text) > 200, ...
           sprintf('help %s gives no help text', cmd{1}));
end
pkg('unload', 'matxfilt');

% pkg test prints its summary and returns nothing: the counts are read
% from the summary.
report = evalc('pkg(''test'', ''matxfilt'')');
disp(report);
passed = regexp(report, 'PASS\s+(\d+)', 'tokens', 'once');
failed = regexp(report, 'FAIL\s+(\d+)', 'tokens', 'once');
expect(~isempty(passed) && ~isempty(failed), 'pkg test printed no summary');
expect(str2double(passed{1}) > 0, 'pkg test ran no tests');
expect(str2double(failed{1}) == 0, sprintf('pkg test: %s tests failed', failed{1}));
end

function expect(ok, what)
if ~ok
    error('check_install:failed', '%s', what);
end
end
