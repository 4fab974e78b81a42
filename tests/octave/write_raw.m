function write_raw(name, X)
%WRITE_RAW X into the raw file NAME as little-endian doubles, column by
%   column: the layout matxfilt_frames and matxfilt_tiles read.
  fid = fopen(name, 'w', 'ieee-le');
  expect(fid >= 0, 'cannot write %s', name);
  fwrite(fid, X, 'double');
  fclose(fid);
end
