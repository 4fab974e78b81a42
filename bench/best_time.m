function best = best_time(call)
%BEST_TIME  Best time in seconds of up to five runs of call(); slow calls
%   stop repeating once they have taken five seconds in all.
best = Inf;
spent = 0;
for r = 1:5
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
