function best = best_time(call, before)
%BEST_TIME  Best time in seconds of up to twenty runs of call(); slow calls
%   stop repeating once they have taken five seconds in all.  Twenty, since
%   the best of a few runs on a shared machine still reads high now and then.  With BEFORE,
%   before() runs ahead of each run, untimed.
best = Inf;
spent = 0;
for r = 1:20
    if nargin > 1
        before();
    end
    t0 = tic;
    result = call(); %#ok<NASGU>
    t = toc(t0);
    clear result;
    best = min(best, t);
    spent = spent + t;
    if spent > 5
        break;
    end
end
end
