function matxfilt_frames(cmd, infile, outfile, dims, size, workers, varargin)
%MATXFILT_FRAMES  Run fillVoids or greyDilate on a stack of frames in a file,
%   over worker processes or the servers of a cluster, file to file.
%   matxfilt_frames(cmd, infile, outfile, dims, size)
%   matxfilt_frames(cmd, infile, outfile, dims, size, workers)
%   matxfilt_frames(..., 'Jobs', jobs)
%   writes to OUTFILE the result of cmd(X, size) on the array X that INFILE
%   holds, with the bits of one call on the whole stack.  The frames are
%   cut into JOBS runs of neighbouring frames; a job carries only its frame
%   numbers: each worker reads its frames from INFILE (fseek and fread),
%   calls the command on a few of them at a time, and writes the results
%   to OUTFILE at their own offset.  No pixel passes through this process,
%   so a pool pays even for calls that cost no more than moving a frame.
%
%   Inputs:
%     cmd      'fillVoids' or 'greyDilate'
%     infile   raw file of little-endian doubles: the M x N x P (x ...)
%              array column by column, as MATLAB and Octave store it
%              (fwrite(fid, X, 'double') with fopen(name, 'w', 'ieee-le'))
%     outfile  the file to write, of the same layout; made at its full
%              length first, then filled in by the workers (must not be
%              INFILE)
%     dims     the dimensions of X, [M N P ...]; the frames are its pages
%     size     the command's size argument (a real scalar)
%     workers  0 (the default): the jobs run in this process, no package
%              needed.  n >= 1: n worker processes of the parallel package
%              (parcellfun; pkg load parallel first).  The connections of
%              pconnect: the servers of a cluster (netcellfun), each with
%              its own processes (network_set's 'nlocaljobs'); every server
%              must reach INFILE and OUTFILE under the same names, on a
%              shared file system, and find matxfilt_part and the command
%              on its path (pkg load matxfilt there, with reval).
%     jobs     how many jobs the frames are cut into (at most one per
%              frame).  By default one per process (1 in this process):
%              each job has a fixed cost, and each server of a cluster
%              then gets its share in one round.
%
%   Errors: matxfilt_frames:command, :dims, :size, :workers, :jobs, :file
%   (a file missing, of the wrong length, not writable, or OUTFILE the same
%   as INFILE), :lost (the jobs wrote less than the whole result), :usage;
%   and those of the workers (matxfilt_part) and of the command.
%
%   Example:
%     S = round(500 + 4500 * rand(480, 640, 64));    % depth in mm
%     fid = fopen('in.raw', 'w', 'ieee-le'); fwrite(fid, S, 'double'); fclose(fid);
%     pkg load parallel
%     matxfilt_frames('fillVoids', 'in.raw', 'out.raw', size(S), 5, 8);
%     fid = fopen('out.raw', 'r', 'ieee-le');
%     A = reshape(fread(fid, Inf, 'double'), size(S)); fclose(fid);
%     isequal(A, fillVoids(S, 5))                    % true
%
%   See also matxfilt_tiles, matxfilt_part, fillVoids, greyDilate, parcellfun,
%   netcellfun, pconnect.
if nargin < 5
    error('matxfilt_frames:usage', ...
          'usage: matxfilt_frames(cmd, infile, outfile, dims, size, workers, ''Jobs'', jobs)');
end
if nargin < 6
    workers = 0;
end
run_jobs('matxfilt_frames', cmd, infile, outfile, dims, size, [], workers, ...
         jobs_option('matxfilt_frames', varargin), 0);
end

%!shared S, in, out
%! S = round (50 * rand (23, 31, 9)) - 10;
%! S(1, 1, 1) = NaN;
%! in = [tempname() '.raw'];
%! out = [tempname() '.raw'];
%! fid = fopen (in, 'w', 'ieee-le');
%! fwrite (fid, S, 'double');
%! fclose (fid);

%!function A = read_raw (name, dims)
%! fid = fopen (name, 'r', 'ieee-le');
%! A = reshape (fread (fid, Inf, 'double'), dims);
%! fclose (fid);
%!endfunction

%!# The bits of one call, whatever the jobs.
%!test
%! for jobs = [1 2 9 20]
%!   matxfilt_frames ('fillVoids', in, out, size (S), 5, 0, 'Jobs', jobs);
%!   assert (isequal (read_raw (out, size (S)), fillVoids (S, 5)));
%!   matxfilt_frames ('greyDilate', in, out, [23 31 3 3], 3, 0, 'Jobs', jobs);
%!   assert (isequal (read_raw (out, size (S)), greyDilate (S, 3)));
%! end

%!error <must hold 7130 doubles> matxfilt_frames ('fillVoids', in, out, [23 31 10], 5)
%!error <must be 'fillVoids' or 'greyDilate'> matxfilt_frames ('conv2', in, out, size (S), 5)
%!error <must not be the input file> matxfilt_frames ('fillVoids', in, in, size (S), 5)
%!error <real numeric scalar> matxfilt_frames ('fillVoids', in, out, size (S), [3 5])

%!test
%! delete (in);
%! if (exist (out, 'file'))
%!   delete (out);
%! end
