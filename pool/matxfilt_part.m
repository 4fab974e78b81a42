function count = matxfilt_part(job)
%MATXFILT_PART  Run one job of matxfilt_frames or matxfilt_tiles: read its
%   blocks from the input file, call the command, write their results.
%   count = matxfilt_part(job) is what every worker process (or cluster
%   server) runs; it reads and writes only the blocks the job names, so a
%   job carries block bounds, never pixels.  Call it yourself to spread the
%   jobs with a scheduler of your own.
%
%   Inputs: JOB, a structure with the fields
%     cmd      'fillVoids' or 'greyDilate', called by name
%     size     the size argument of the command
%     infile   raw file of little-endian doubles holding the M x N x P
%              array column by column (as MATLAB and Octave store it)
%     outfile  raw file of the same length, which must exist already: each
%              block's result is written at its own offset, nothing else
%     dims     [M N P]
%     overlap  rows and columns by which each block is widened on every
%              side that is not an edge of the image before the call
%     parts    K x 6 matrix, one block a row: [r0 r1 c0 c1 p0 p1], the
%              rows, columns and pages of the result that the block writes
%
%   Output: COUNT, the number of elements written (the sum over the blocks
%   of their sizes), so that the caller can tell that no block was lost.
%
%   A block is read widened by OVERLAP (clipped to the image), the command
%   is called on as many of its pages at a time as fit in about two
%   megabytes (at least one), and only the block's own rows and columns of
%   the result are written.  With
%   the overlaps of matxfilt_tiles the result is the bits of one call on the
%   whole array.
%
%   Errors: matxfilt_part:open (a file cannot be opened), matxfilt_part:read
%   (the input file is shorter than DIMS says), matxfilt_part:write.
%
%   Example (the pages 3 to 4 of a 480 x 640 x 8 stack, nothing widened):
%     job = struct('cmd', 'fillVoids', 'size', 5, 'infile', 'in.raw', ...
%                  'outfile', 'out.raw', 'dims', [480 640 8], 'overlap', 0, ...
%                  'parts', [1 480 1 640 3 4]);
%     matxfilt_part(job)          % 614400
%
%   See also matxfilt_frames, matxfilt_tiles, fillVoids, greyDilate.

% Elements per call: a few megabytes, so that a worker holds little however
% large the stack or its tiles, and the memory of one call serves the next.
budget = 2^18;

m = job.dims(1);
n = job.dims(2);
plane = m * n;
o = job.overlap;
in = open_file(job.infile, 'r');
close_in = onCleanup(@() fclose(in));
out = open_file(job.outfile, 'r+');
close_out = onCleanup(@() fclose(out));

% One block, widened by o where it is not at an edge of the image:
%
%          C(1)  b(3)            b(4)  C(2)
%     R(1)  +------------------------+      read, the command's input
%           |  o                     |
%     b(1)  |    +--------------+    |
%           |    |  kept and    |    |
%           |    |  written     |    |
%     b(2)  |    +--------------+    |
%     R(2)  +------------------------+
count = 0;
for k = 1:size(job.parts, 1)
    b = job.parts(k, :);
    R = [max(1, b(1) - o), min(m, b(2) + o)];       % widened, clipped
    C = [max(1, b(3) - o), min(n, b(4) + o)];
    keep_r = b(1) - R(1) + 1:b(2) - R(1) + 1;
    keep_c = b(3) - C(1) + 1:b(4) - C(1) + 1;
    step = max(1, floor(budget / ((R(2) - R(1) + 1) * (C(2) - C(1) + 1))));
    for p0 = b(5):step:b(6)
        p1 = min(b(6), p0 + step - 1);
        % I, A and B live until the next block's replace them: freed
        % together, they would leave the top of the heap empty, the
        % allocator would hand it back to the system, and the next block
        % would fault in fresh pages (costlier than its call).
        I = read_block(in, m, plane, R, C, p0, p1, job.infile);
        A = feval(job.cmd, I, job.size);
        if numel(keep_r) < size(A, 1) || numel(keep_c) < size(A, 2)
            A = A(keep_r, keep_c, :);
        end
        % Octave converts doubles element by element on their way to a
        % file but writes 64-bit integers as they are: the same bytes.
        B = reshape(typecast(A(:), 'int64'), size(A));
        write_block(out, m, plane, b(1), b(3), p0, B, job.outfile);
        count = count + numel(B);
    end
end
end

function fid = open_file(name, mode)
fid = fopen(name, mode, 'ieee-le');
if fid < 0
    error('matxfilt_part:open', 'matxfilt_part: cannot open %s (mode %s)', name, mode);
end
end

% I(:, :, q) = X(R(1):R(2), C(1):C(2), p0 + q - 1) of the file's M x N x P
% array X.  Whole pages are one run of the file; a narrower block is read
% page by page, its columns with the skip over the rows it does not hold.
function I = read_block(fid, m, plane, R, C, p0, p1, name)
nr = R(2) - R(1) + 1;
nc = C(2) - C(1) + 1;
np = p1 - p0 + 1;
if nr * nc == plane
    seek(fid, (p0 - 1) * plane, name, 'read');
    [I, got] = fread(fid, nr * nc * np, '*double');
    check_read(got, nr * nc * np, name);
    I = reshape(I, nr, nc, np);
    return;
end
I = zeros(nr, nc, np);
for q = 1:np
    seek(fid, (p0 + q - 2) * plane + (C(1) - 1) * m + R(1) - 1, name, 'read');
    [I(:, :, q), got] = fread(fid, [nr nc], sprintf('%d*double=>double', nr), 8 * (m - nr));
    check_read(got, nr * nc, name);
end
end

% X(r0:r0+rows(B)-1, c0:c0+columns(B)-1, p0:...) = B in the file, B the
% bits of the result as int64.  fwrite skips before every block, so a
% page's first column is written on its own and the others each after a
% skip over the rows B does not cover.
function write_block(fid, m, plane, r0, c0, p0, B, name)
[nr, nc, np] = size(B);
if nr * nc == plane
    seek(fid, (p0 - 1) * plane, name, 'write');
    put(fid, B, 0, 0, name);
    return;
end
for q = 1:np
    seek(fid, (p0 + q - 2) * plane + (c0 - 1) * m + r0 - 1, name, 'write');
    if nr == m
        put(fid, B(:, :, q), 0, 0, name);
    else
        put(fid, B(:, 1, q), 0, 0, name);
        put(fid, B(:, 2:nc, q), nr, 8 * (m - nr), name);
    end
end
end

function put(fid, B, block, skip, name)
if isempty(B)
    return;
end
if block == 0
    put_count = fwrite(fid, B, 'int64');
else
    put_count = fwrite(fid, B, sprintf('%d*int64', block), skip);
end
if put_count ~= numel(B)
    error('matxfilt_part:write', 'matxfilt_part: cannot write %s', name);
end
end

function seek(fid, element, name, what)
if fseek(fid, 8 * element, 'bof') ~= 0
    error(['matxfilt_part:' what], 'matxfilt_part: %s is shorter than its dimensions', name);
end
end

function check_read(got, wanted, name)
if got ~= wanted
    error('matxfilt_part:read', 'matxfilt_part: %s is shorter than its dimensions', name);
end
end

%!shared S, job
%! S = round (50 * rand (12, 10, 4)) - 10;
%! job = struct ('cmd', 'fillVoids', 'size', 3, 'infile', [tempname() '.raw'], ...
%!               'outfile', [tempname() '.raw'], 'dims', [12 10 4], 'overlap', 1, ...
%!               'parts', [3 7 2 9 2 3; 1 12 10 10 4 4]);
%! fid = fopen (job.infile, 'w', 'ieee-le');
%! fwrite (fid, S, 'double');
%! fclose (fid);

%!# Each block of the job gets the whole call's bits, every other element
%!# of the output is left as it was.
%!test
%! fid = fopen (job.outfile, 'w', 'ieee-le');
%! fwrite (fid, -7 * ones (size (S)), 'double');
%! fclose (fid);
%! assert (matxfilt_part (job), 5 * 8 * 2 + 12 * 1 * 1);
%! want = -7 * ones (size (S));
%! A = fillVoids (S, 3);
%! want(3:7, 2:9, 2:3) = A(3:7, 2:9, 2:3);
%! want(:, 10, 4) = A(:, 10, 4);
%! fid = fopen (job.outfile, 'r', 'ieee-le');
%! assert (isequal (fread (fid, size (S)(1:2), 'double'), want(:, :, 1)));
%! assert (isequal (fread (fid, [12 30], 'double'), want(:, :)(:, 11:40)));
%! fclose (fid);

%!error <cannot open> matxfilt_part (setfield (job, 'infile', [tempname() '.none']))
%!error <shorter than its dimensions>
%! matxfilt_part (setfield (setfield (job, 'dims', [12 10 5]), 'parts', [1 12 1 10 5 5]))

%!test
%! delete (job.infile);
%! delete (job.outfile);
