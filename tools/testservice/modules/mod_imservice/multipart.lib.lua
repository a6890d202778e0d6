-- multipart/form-data bodies: the parts by field name, each with its data, file name and type.
local multipart = {};

function multipart.parse(content_type, body)
	if not content_type or not body then return nil; end
	local boundary = content_type:match("boundary=\"([^\"]+)\"") or content_type:match("boundary=([^;%s]+)");
	if not content_type:lower():match("^%s*multipart/form%-data") or not boundary then return nil; end
	local delimiter = "--" .. boundary;
	local parts = {};
	local position = body:find(delimiter, 1, true);
	if not position then return nil; end
	position = position + #delimiter;
	while true do
		if body:sub(position, position + 1) == "--" then break; end -- the closing delimiter
		local headers_start = body:find("\r\n", position, true);
		if not headers_start then return nil; end
		local headers_end = body:find("\r\n\r\n", headers_start, true);
		if not headers_end then return nil; end
		local next_delimiter = body:find("\r\n" .. delimiter, headers_end + 4, true);
		if not next_delimiter then return nil; end
		local headers = body:sub(headers_start + 2, headers_end - 1);
		local disposition = headers:match("[Cc]ontent%-[Dd]isposition:%s*([^\r\n]+)") or "";
		local name = disposition:match("[%s;]name=\"([^\"]*)\"");
		if name then
			parts[name] = {
				data = body:sub(headers_end + 4, next_delimiter - 1);
				filename = disposition:match("filename=\"([^\"]*)\"");
				content_type = headers:match("[Cc]ontent%-[Tt]ype:%s*([^\r\n]+)");
			};
		end
		position = next_delimiter + 2 + #delimiter;
	end
	return parts;
end

return multipart;
