function check_install(tarball, prefix, commands)
%CHECK_INSTALL  Installs the matxfilt package tarball into the folder prefix
%   (its own package lists there, so the user's packages are not touched),
%   loads it, and checks both kinds of module from the one installation:
%   each exports only its entry (check_exports, from tests/octave), the
%   native modules first (what pkg load gives), then, with the installed
%   .oct files removed, the MEX plug-ins: every command and its help
%   called from there, and the help files' built-in tests run with `pkg
%   test matxfilt`.  COMMANDS names every command, separated by spaces (the
%   list "commands" of sources.txt).  Ends Octave with exit code 1 on the first failure.
try
    pkg('prefix', fullfile(prefix, 'share'), fullfile(prefix, 'lib'));
    pkg('local_list', fullfile(prefix, 'octave_packages'));
    pkg('global_list', fullfile(prefix, 'octave_packages_global'));
    pkg('install', '-local', '-nodeps', tarball);
    for kind = {'oct', 'mex'}
        run_checks(prefix, kind{1}, strsplit(strtrim(commands)));
    end
catch err
    fprintf(2, 'package check failed: %s\n', err.message);
    exit(1);
end
disp('package check passed');
end

function run_checks(prefix, kind, commands)
pkg('load', 'matxfilt');

if strcmp(kind, 'oct')
    for cmd = commands
        where = which(cmd{1});
        [folder, name, ext] = fileparts(where);
        expect(strcmp(ext, '.oct'), sprintf('%s is %s, not the native module', cmd{1}, where));
        both = {where, fullfile(folder, [name '.mex'])};
        expect(isfile(both{2}), sprintf('%s.mex is not installed beside %s', name, where));
        check_exports('oct', both(1));
        check_exports('mex', both(2));
    end
else
    for cmd = commands
        delete(which(cmd{1}));
    end
end
rehash();
clear(commands{:});
for cmd = commands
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

for cmd = [commands, {'matxfilt_frames', 'matxfilt_tiles', 'matxfilt_part'}]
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
