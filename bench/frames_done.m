function done = frames_done(varargin)
%FRAMES_DONE  matxfilt_frames(varargin{:}) as best_time times it: a call
%   with a result.
matxfilt_frames(varargin{:});
done = true;
end
