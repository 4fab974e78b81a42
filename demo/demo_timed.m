function [result, best] = demo_timed(call, repeats)
%DEMO_TIMED  The result of call() and the shortest of `repeats` wall-clock
%   timings of it, in seconds.
best = Inf;
for r = 1:repeats
    t0 = tic;
    result = call();
    best = min(best, toc(t0));
end
end
