function jobs = jobs_option(caller, args)
%JOBS_OPTION  The number of jobs from the options ARGS ('Jobs', n), or []
%   for the default.
jobs = [];
if mod(numel(args), 2) ~= 0
    error([caller ':usage'], '%s: options come as name, value pairs', caller);
end
for k = 1:2:numel(args)
    if ~ischar(args{k}) || ~strcmpi(args{k}, 'Jobs')
        error([caller ':usage'], '%s: unknown option (the one option is ''Jobs'')', caller);
    end
    jobs = args{k + 1};
end
end
